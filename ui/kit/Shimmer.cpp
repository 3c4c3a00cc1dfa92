/*
 * Paints a highlight band over a set of shapes and keeps it moving while the widget is shown. Each
 * tick() requests a repaint and schedules the next tick, unless motion is reduced. The phase comes
 * from the time since the widget was shown, so a late frame does not slow the sweep. The clock is
 * held by reference and must outlive the placeholder.
 */
#include "ui/kit/Shimmer.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace tavlen {

qreal Shimmer::phaseAt(UiClock::Duration sinceStart) {
    // The remainder starts the sweep over: 550 ms and 1650 ms both give -1 + 2.4 * 0.5 = 0.2.
    const auto within = sinceStart.count() % sweep.count();
    return -1.0 + 2.4 * static_cast<qreal>(within) / static_cast<qreal>(sweep.count());
}

void Shimmer::paint(QPainter& painter, const QRectF& frame, const QPainterPath& mask, qreal phase,
                    bool reduceMotion) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps any clip the painter already has.
    painter.setClipPath(mask, Qt::IntersectClip);
    if (reduceMotion) {
        painter.fillRect(frame, themed(CTTheme::subtleFill()));
    } else {
        const qreal width = frame.width();
        // At phase -1 the band ends 0.4 widths before the frame, and at 1.4 it starts beyond the
        // far edge, so the jump back is not seen. In a 200 px frame starting at 0, phase 0.2
        // covers 40 to 160.
        const QRectF band(frame.left() + phase * width, frame.top(), 0.6 * width, frame.height());
        QLinearGradient gradient(band.topLeft(), band.topRight());
        const QColor highlight = themed(CTTheme::shimmerHighlight());
        gradient.setColorAt(0, withOpacity(highlight, 0));
        gradient.setColorAt(0.5, highlight);
        gradient.setColorAt(1, withOpacity(highlight, 0));
        // Plus adds the highlight to the fill beneath instead of covering it.
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.fillRect(band, gradient);
    }
    painter.restore();
}

ShimmerPlaceholder::ShimmerPlaceholder(QWidget* parent, UiClock& clock) : QWidget(parent), clock_(clock) {
    // The band starts again when the user turns motion back on while the placeholder is shown.
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, [this] {
        // The pending() test prevents a second chain of ticks beside the running one.
        if (isVisible() && !frame_.pending()) {
            tick();
        }
    });
}

qreal ShimmerPlaceholder::phase() const {
    return Shimmer::phaseAt(clock_.now() - startedAt_);
}

void ShimmerPlaceholder::showEvent(QShowEvent*) {
    startedAt_ = clock_.now();
    tick();
}

void ShimmerPlaceholder::hideEvent(QHideEvent*) {
    // Each tick schedules the next, so the chain has to be broken here when the widget is hidden.
    frame_.reset();
}

void ShimmerPlaceholder::tick() {
    update();
    if (!ThemeAppearance::instance().reduceMotion()) {
        frame_ = clock_.schedule(UiClock::Duration(16), [this] { tick(); });
    }
}

void ShimmerPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath mask = shapes();
    painter.fillPath(mask, fill());
    Shimmer::paint(painter, QRectF(rect()), mask, phase(), ThemeAppearance::instance().reduceMotion());
}

ShimmerLines::ShimmerLines(RewriteTone tone, QList<qreal> widths, QWidget* parent, UiClock& clock)
    : ShimmerPlaceholder(parent, clock), tone_(tone), widths_(std::move(widths)) {
    setAccessibleName(tr("Rewriting"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(sizeHint().height());
}

QList<QRectF> ShimmerLines::barRects() const {
    QList<QRectF> bars;
    for (qsizetype i = 0; i < widths_.size(); ++i) {
        bars << QRectF(0, static_cast<qreal>(i) * (barHeight + barSpacing), width() * widths_[i], barHeight);
    }
    return bars;
}

QSize ShimmerLines::sizeHint() const {
    const auto count = static_cast<qreal>(widths_.size());
    // There is no gap after the last bar: three bars need 3 * 11 + 2 * 9 = 51. An empty list is
    // handled apart, as the formula would give -9.
    const qreal height = count == 0 ? 0 : count * barHeight + (count - 1) * barSpacing;
    return {200, static_cast<int>(std::ceil(height))};
}

QPainterPath ShimmerLines::shapes() const {
    QPainterPath bars;
    for (const QRectF& bar : barRects()) {
        if (bar.width() > 0) {
            bars.addPath(roundedPath(bar, 4));
        }
    }
    return bars;
}

QColor ShimmerLines::fill() const {
    return withOpacity(tint(tone_), 0.18);
}

}  // namespace tavlen
