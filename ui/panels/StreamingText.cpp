/*
 * Shows text that arrives in pieces, keeps its end in view and draws a caret beside it. setText
 * appends or replaces, then updates the character count, and a changed count starts the scroll to
 * the end. The blink is a chain of scheduled calls: blink() draws one frame and books the next.
 * The chain ends when the view hides or motion is reduced; showEvent, or a theme change while
 * visible, starts it again.
 */
#include "ui/panels/StreamingText.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

namespace tavlen {
namespace {
constexpr MotionCurve followEnd{UiClock::Duration(120), QEasingCurve::OutCubic};
constexpr qreal caretWidth = 2;
constexpr qreal caretHeight = 14;
// The strip beside the viewport where the caret stands: the text wraps short of it.
constexpr int caretRoom = 8;
}  // namespace

// The caret itself, a bar of the colour it is given, in the strip beside the viewport.
class StreamCaret final : public QWidget {
public:
    explicit StreamCaret(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRounded(painter, QRectF(rect()), 1, colour_);
    }

private:
    QColor colour_;
};

StreamingText::StreamingText(RewriteTone tone, int minimumHeight, int maximumHeight, QWidget* parent,
                             UiClock& clock)
    : TextPane(CTTheme::body(), CTTheme::primaryText(), minimumHeight, maximumHeight, parent),
      tone_(tone),
      clock_(clock),
      caret_(new StreamCaret(this)),
      scroll_(clock) {
    setViewportMargins(0, 0, caretRoom, 0);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &StreamingText::placeCaret);
    // The caret blinks again when the user turns motion back on while it is shown.
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, [this] {
        // With reduced motion no call is pending, so a theme change also redraws the steady caret
        // here; a running blink picks up the new colour in its next frame.
        if (isVisible() && !blinkFrame_.pending()) {
            blink();
        }
    });
}

void StreamingText::setTone(RewriteTone tone) {
    tone_ = tone;
    blink();
}

void StreamingText::setText(const QString& text) {
    const QString& shown = plainText();
    if (hasText_ && text.size() == shown.size() && text == shown) {
        return;
    }
    const qsizetype before = count_.count();
    // With "Hel" shown, "Hello" appends "lo"; "Help me" after "Hello" replaces everything and
    // restarts the count.
    if (hasText_ && text.size() > shown.size() && QStringView(text).startsWith(shown)) {
        appendText(QStringView(text).sliced(shown.size()));
    } else {
        TextPane::setText(text);
        count_ = GrowingCharacterCount();
    }
    count_.grow(text);
    const bool first = !hasText_;
    hasText_ = true;
    // The first text stays at its top. A piece that only adds a combining accent to the last
    // letter leaves the count unchanged and starts no scroll.
    if (!first && count_.count() != before) {
        scrollToEnd();
    }
    placeCaret();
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
    const QRectF lastBlock = blockBoundingGeometry(document()->lastBlock()).translated(contentOffset());
    const qreal bottom = std::min<qreal>(lastBlock.bottom(), viewport()->height());
    const QFontMetricsF metrics(font());
    const qreal lineBottom = bottom - std::max<qreal>(0, (metrics.height() - caretHeight) / 2);
    return {viewport()->width() + caretRoom - caretWidth - 1, lineBottom - caretHeight, caretWidth,
            caretHeight};
}

void StreamingText::placeCaret() {
    // caretRect() counts from the viewport, but the caret is a child of the pane, hence the shift.
    caret_->setGeometry(caretRect().translated(viewport()->pos()).toAlignedRect());
}

qreal StreamingText::caretOpacity() const {
    if (ThemeAppearance::instance().reduceMotion()) {
        return 1.0;
    }
    // Ease in and out from opaque to clear over one half period, then back, for ever.
    const auto half = blinkHalfPeriod.count();
    // With a half period of 550, an elapsed 275 gives opacity 0.5, 550 gives 0, and 825 folds back
    // to 0.5.
    const auto elapsed = (clock_.now() - blinkStart_).count() % (2 * half);
    const qreal linear =
        static_cast<qreal>(elapsed < half ? elapsed : 2 * half - elapsed) / static_cast<qreal>(half);
    return 1.0 - QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(linear);
}

void StreamingText::resizeEvent(QResizeEvent* event) {
    TextPane::resizeEvent(event);
    placeCaret();
}

void StreamingText::showEvent(QShowEvent* event) {
    TextPane::showEvent(event);
    blinkStart_ = clock_.now();
    placeCaret();
    blink();
}

void StreamingText::hideEvent(QHideEvent* event) {
    TextPane::hideEvent(event);
    blinkFrame_.reset();
}

void StreamingText::blink() {
    caret_->setColour(withOpacity(tint(tone_), caretOpacity()));
    if (isVisible() && !ThemeAppearance::instance().reduceMotion()) {
        blinkFrame_ = clock_.schedule(UiClock::Duration(33), [this] { blink(); });
    }
}

}  // namespace tavlen
