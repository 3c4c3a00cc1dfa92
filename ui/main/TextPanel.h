// A titled card of selectable text with a copy button: the history detail's source text and each
// of its versions. The body is a LongTextView, named after the panel for assistive technology. A
// body that is blank once trimmed shows the panel's empty text instead, and its copy button is
// disabled.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

class CTButton;
class LongTextView;
class ThemedLabel;

struct TextPanelContent {
    QString title;
    QString subtitle;
    QString systemImage;
    ThemeColor tint;
    QString text;
    QString emptyText;
    QString actionTitle;
    std::optional<QString> badge;
    // The badge's words; its capsule is washed in `tint`.
    ThemeColor badgeColour = CTTheme::secondaryText();
};

class TextPanel : public QWidget {
    Q_OBJECT

public:
    TextPanel(const TextPanelContent& content, std::function<void()> onCopy, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    std::optional<QString> badge() const;
    // The text the body shows: the text itself, or the empty text.
    QString shownText() const;
    CTButton* copyButton() const { return copy_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader(const TextPanelContent& content);

    ThemeColor tint_;
    ThemedLabel* title_ = nullptr;
    ThemedLabel* subtitle_ = nullptr;
    ThemedLabel* badge_ = nullptr;
    LongTextView* body_ = nullptr;
    CTButton* copy_ = nullptr;
};

}  // namespace tavlen
