// The rewritten text while it streams in: the text so far, a caret at the bottom-trailing corner
// that blinks (steady with reduced motion), and a scroll position that follows the end each time
// the number of characters changes. Growing text is appended, not laid out again from the start.
#pragma once

#include "model/RewriteTone.h"
#include "ui/kit/Motion.h"
#include "ui/panels/TextPane.h"

namespace tavlen {

class StreamingText : public TextPane {
    Q_OBJECT

public:
    static constexpr UiClock::Duration blinkHalfPeriod{550};

    // Between the two heights the pane follows its text; beyond the maximum it scrolls.
    StreamingText(RewriteTone tone, int minimumHeight, int maximumHeight = 160, QWidget* parent = nullptr,
                  UiClock& clock = systemUiClock());

    void setText(const QString& text);
    QString text() const { return text_; }
    void setTone(RewriteTone tone);

    // The caret's rectangle in viewport coordinates and its current opacity.
    QRectF caretRect() const;
    qreal caretOpacity() const;
    // Where the last follow-the-end scroll is heading (the scroll bar's value).
    int scrollTarget() const { return scrollTarget_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reserveCaretRoom();
    void scrollToEnd();
    void blink();

    RewriteTone tone_;
    UiClock& clock_;
    QString text_;
    bool hasText_ = false;
    qsizetype shownCount_ = 0;
    int scrollTarget_ = 0;
    UiClock::Duration blinkStart_{};
    ScheduledCall blinkFrame_;
    Motion scroll_;
};

}  // namespace tavlen
