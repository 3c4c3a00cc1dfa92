#include "ui/kit/Shimmer.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace tavlen {

qreal Shimmer::phaseAt(UiClock::Duration sinceStart) {
    const auto within = sinceStart.count() % sweep.count();
    return -1.0 + 2.4 * static_cast<qreal>(within) / static_cast<qreal>(sweep.count());
}

void Shimmer::paint(QPainter& painter, const QRectF& frame, const QPainterPath& mask, qreal phase,
                    bool reduceMotion) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(mask, Qt::IntersectClip);
    if (reduceMotion) {
        painter.fillRect(frame, themed(CTTheme::subtleFill()));
    } else {
        const qreal width = frame.width();
        const QRectF band(frame.left() + phase * width, frame.top(), 0.6 * width, frame.height());
        QLinearGradient gradient(band.topLeft(), band.topRight());
        const QColor highlight = themed(CTTheme::shimmerHighlight());
        gradient.setColorAt(0, withOpacity(highlight, 0));
        gradient.setColorAt(0.5, highlight);
        gradient.setColorAt(1, withOpacity(highlight, 0));
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.fillRect(band, gradient);
    }
    painter.restore();
}

ShimmerLines::ShimmerLines(RewriteTone tone, QList<qreal> widths, QWidget* parent, UiClock& clock)
    : QWidget(parent), tone_(tone), widths_(std::move(widths)), clock_(clock) {
    setAccessibleName(tr("Rewriting"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(sizeHint().height());
    // The band starts again when the user turns motion back on while the bars are shown.
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, [this] {
        if (isVisible() && !frame_.pending()) {
            tick();
        }
    });
}

QList<QRectF> ShimmerLines::barRects() const {
    QList<QRectF> bars;
    for (qsizetype i = 0; i < widths_.size(); ++i) {
        bars << QRectF(0, static_cast<qreal>(i) * (barHeight + barSpacing), width() * widths_[i], barHeight);
    }
    return bars;
}

qreal ShimmerLines::phase() const {
    return Shimmer::phaseAt(clock_.now() - startedAt_);
}

QSize ShimmerLines::sizeHint() const {
    const auto count = static_cast<qreal>(widths_.size());
    const qreal height = count == 0 ? 0 : count * barHeight + (count - 1) * barSpacing;
    return {200, static_cast<int>(std::ceil(height))};
}

void ShimmerLines::showEvent(QShowEvent*) {
    startedAt_ = clock_.now();
    tick();
}

void ShimmerLines::hideEvent(QHideEvent*) {
    frame_.reset();
}

void ShimmerLines::tick() {
    update();
    if (!ThemeAppearance::instance().reduceMotion()) {
        frame_ = clock_.schedule(UiClock::Duration(16), [this] { tick(); });
    }
}

void ShimmerLines::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QPainterPath mask;
    const QColor fill = withOpacity(tint(tone_), 0.18);
    for (const QRectF& bar : barRects()) {
        if (bar.width() <= 0) {
            continue;
        }
        paintRounded(painter, bar, 4, fill);
        mask.addPath(roundedPath(bar, 4));
    }
    Shimmer::paint(painter, QRectF(rect()), mask, phase(), ThemeAppearance::instance().reduceMotion());
}

}  // namespace tavlen
