// Small pieces of the usage dashboard: the progress bar the tone rows and the quota use, the
// empty-state line, and the getting-started card with the user's Rewrite Selection shortcut.
#pragma once

#include <QWidget>

#include "ui/kit/SettingCard.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

class ShortcutStore;

// A rounded linear bar: the track in the subtle fill, `fraction` of it in the tint.
class UsageProgressBar : public QWidget {
    Q_OBJECT

public:
    UsageProgressBar(qreal fraction, ThemeColor tint, QWidget* parent = nullptr);

    qreal fraction() const { return fraction_; }
    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal fraction_;
    ThemeColor tint_;
};

// A symbol and a caption in the secondary colour, for a card with nothing to show yet.
class EmptyUsageMessage : public QWidget {
    Q_OBJECT

public:
    EmptyUsageMessage(const QString& systemImage, const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }

private:
    QString text_;
};

// "GET STARTED": how to use the global shortcut, with the current Rewrite Selection keys.
class UsageGettingStartedCard : public SettingCard {
    Q_OBJECT

public:
    explicit UsageGettingStartedCard(const ShortcutStore& shortcuts, QWidget* parent = nullptr);

    // The modifiers' names followed by the key ("Ctrl+Alt+R").
    static QString shortcutText(const ShortcutStore& shortcuts);
};

}  // namespace tavlen
