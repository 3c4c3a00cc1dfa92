// The loading placeholder: bars in the tone's colour with a soft highlight band sweeping across
// them, leading to trailing, once every 1.1 s. With reduced motion the bars get a still tint.
#pragma once

#include "model/RewriteTone.h"
#include "ui/kit/UiClock.h"

#include <QList>
#include <QPainterPath>
#include <QWidget>

namespace tavlen {

namespace Shimmer {

inline constexpr UiClock::Duration sweep{1100};

// Band position in units of the content's width: −1.0 at the start of a sweep, +1.4 at its end,
// at constant speed, then back to −1.0.
qreal phaseAt(UiClock::Duration sinceStart);

// Draws the shimmer over `mask` (the content's opaque shape) inside `frame`.
void paint(QPainter& painter, const QRectF& frame, const QPainterPath& mask, qreal phase, bool reduceMotion);

}  // namespace Shimmer

class ShimmerLines : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal barHeight = 11;
    static constexpr qreal barSpacing = 9;

    ShimmerLines(RewriteTone tone, QList<qreal> widths, QWidget* parent = nullptr,
                 UiClock& clock = systemUiClock());

    RewriteTone tone() const { return tone_; }
    // The bars' drawn rectangles; entries are not clamped, so one above 1 runs past the edge.
    QList<QRectF> barRects() const;
    qreal phase() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    RewriteTone tone_;
    QList<qreal> widths_;
    UiClock& clock_;
    UiClock::Duration startedAt_{};
    ScheduledCall frame_;
};

}  // namespace tavlen
