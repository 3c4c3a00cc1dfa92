#include "ui/panels/StreamingText.h"

#include "model/CharacterCount.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextFrame>

#include <cmath>

namespace tavlen {
namespace {
constexpr MotionCurve followEnd{UiClock::Duration(120), QEasingCurve::OutCubic};
constexpr qreal caretWidth = 2;
constexpr qreal caretHeight = 14;
}  // namespace

StreamingText::StreamingText(RewriteTone tone, int minimumHeight, int maximumHeight, QWidget* parent,
                             UiClock& clock)
    : TextPane(CTTheme::body(), CTTheme::primaryText(), minimumHeight, maximumHeight, parent),
      tone_(tone),
      clock_(clock),
      scroll_(clock) {
    reserveCaretRoom();
    // The caret blinks again when the user turns motion back on while it is shown.
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, [this] {
        if (isVisible() && !blinkFrame_.pending()) {
            blink();
        }
    });
}

void StreamingText::reserveCaretRoom() {
    // The text wraps short of the trailing edge, where the caret sits.
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    format.setRightMargin(8);
    document()->rootFrame()->setFrameFormat(format);
}

void StreamingText::setTone(RewriteTone tone) {
    tone_ = tone;
    viewport()->update();
}

void StreamingText::setText(const QString& text) {
    if (text == text_ && hasText_) {
        return;
    }
    if (hasText_ && text.startsWith(text_)) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(text_.size()));
    } else {
        setPlainText(text);
        reserveCaretRoom();
    }
    text_ = text;
    const qsizetype count = characterCount(text);
    const bool first = !hasText_;
    hasText_ = true;
    if (!first && count != shownCount_) {
        scrollToEnd();
    }
    shownCount_ = count;
}

void StreamingText::scrollToEnd() {
    updateHeight();
    QScrollBar* bar = verticalScrollBar();
    scrollTarget_ = bar->maximum();
    const int from = bar->value();
    const int to = scrollTarget_;
    if (from == to) {
        return;
    }
    scroll_.start(followEnd, [bar, from, to](double t) { bar->setValue(from + qRound((to - from) * t)); });
}

QRectF StreamingText::caretRect() const {
    const qreal bottom =
        std::min<qreal>(document()->size().height() - verticalScrollBar()->value(), viewport()->height());
    const QFontMetricsF metrics(font());
    const qreal lineBottom = bottom - std::max<qreal>(0, (metrics.height() - caretHeight) / 2);
    return {viewport()->width() - caretWidth - 1, lineBottom - caretHeight, caretWidth, caretHeight};
}

qreal StreamingText::caretOpacity() const {
    if (ThemeAppearance::instance().reduceMotion()) {
        return 1.0;
    }
    // Ease in and out from opaque to clear over one half period, then back, for ever.
    const auto half = blinkHalfPeriod.count();
    const auto elapsed = (clock_.now() - blinkStart_).count() % (2 * half);
    const qreal linear =
        static_cast<qreal>(elapsed < half ? elapsed : 2 * half - elapsed) / static_cast<qreal>(half);
    return 1.0 - QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(linear);
}

void StreamingText::paintEvent(QPaintEvent* event) {
    TextPane::paintEvent(event);
    QPainter painter(viewport());
    paintRounded(painter, caretRect(), 1, withOpacity(tint(tone_), caretOpacity()));
}

void StreamingText::showEvent(QShowEvent* event) {
    TextPane::showEvent(event);
    blinkStart_ = clock_.now();
    blink();
}

void StreamingText::hideEvent(QHideEvent* event) {
    TextPane::hideEvent(event);
    blinkFrame_.reset();
}

void StreamingText::blink() {
    viewport()->update();
    if (!ThemeAppearance::instance().reduceMotion()) {
        blinkFrame_ = clock_.schedule(UiClock::Duration(33), [this] { blink(); });
    }
}

}  // namespace tavlen
