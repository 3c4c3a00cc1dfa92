// The rewritten text while it streams in: the text so far, a caret at the bottom-trailing corner
// that blinks (steady with reduced motion), and a scroll position that follows the end each time
// the number of characters changes. Growing text is appended and only its last paragraph laid out
// again, and its characters are counted as they come, so an update costs what it adds, however
// long the text already is.
#pragma once

#include "model/CharacterCount.h"
#include "model/RewriteTone.h"
#include "ui/kit/Motion.h"
#include "ui/panels/TextPane.h"

namespace tavlen {

class StreamCaret;

class StreamingText : public TextPane {
    Q_OBJECT

public:
    static constexpr UiClock::Duration blinkHalfPeriod{550};

    // Between the two heights the pane follows its text; beyond the maximum it scrolls.
    StreamingText(RewriteTone tone, int minimumHeight, int maximumHeight = 160, QWidget* parent = nullptr,
                  UiClock& clock = systemUiClock());

    // Shows `text`: what it adds to the text shown so far is appended; any other text replaces it.
    void setText(const QString& text);
    const QString& text() const { return plainText(); }
    // The user-perceived characters of the text.
    qsizetype characterCount() const { return count_.count(); }
    void setTone(RewriteTone tone);

    // The caret's rectangle in viewport coordinates and its current opacity.
    QRectF caretRect() const;
    qreal caretOpacity() const;
    // Where the last follow-the-end scroll is heading (the scroll bar's value).
    int scrollTarget() const { return scrollTarget_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scrollToEnd();
    void placeCaret();
    void blink();

    RewriteTone tone_;
    UiClock& clock_;
    StreamCaret* caret_;
    bool hasText_ = false;
    GrowingCharacterCount count_;
    int scrollTarget_ = 0;
    UiClock::Duration blinkStart_{};
    ScheduledCall blinkFrame_;
    Motion scroll_;
};

}  // namespace tavlen
