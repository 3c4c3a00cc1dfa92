// The one-line messages of the settings page: a success in green with a check mark, a warning in
// orange with a triangle. Hidden while there is no message, so it never leaves an empty row.
#pragma once

#include <QWidget>

#include <optional>

namespace tavlen {

class SymbolLabel;
class ThemedLabel;

struct SettingsFeedback {
    enum class Style { success, warning };

    QString message;
    Style style = Style::success;

    friend bool operator==(const SettingsFeedback&, const SettingsFeedback&) = default;
};

class SettingsFeedbackLabel : public QWidget {
    Q_OBJECT

public:
    explicit SettingsFeedbackLabel(QWidget* parent = nullptr);

    void setFeedback(const std::optional<SettingsFeedback>& feedback);
    const std::optional<SettingsFeedback>& feedback() const { return feedback_; }
    QString text() const;

private:
    void recolour();

    std::optional<SettingsFeedback> feedback_;
    SymbolLabel* symbol_;
    ThemedLabel* message_;
};

}  // namespace tavlen
