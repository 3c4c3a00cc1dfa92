// A full-width card around some content, with an optional title shown capitalised word by word
// ("GENERAL" shows as "General", "enabled tones" as "Enabled Tones").
#pragma once

#include <QWidget>

#include <optional>

namespace tavlen {

class ThemedLabel;

class SettingCard : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content`.
    SettingCard(std::optional<QString> title, QWidget* content, QWidget* parent = nullptr);

    // The title as shown, or empty when the card has none.
    QString shownTitle() const;
    QWidget* content() const { return content_; }

    static QString capitalisedWords(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedLabel* title_ = nullptr;
    QWidget* content_;
};

}  // namespace tavlen
