// The loading placeholder: shapes with a soft highlight band sweeping across them, leading to
// trailing, once every 1.1 s. With reduced motion the shapes get a still tint instead.
// ShimmerPlaceholder is the base for any screen's placeholder; ShimmerLines is the preview's.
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

// Paints its shapes and runs the shimmer over them while it is shown.
class ShimmerPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit ShimmerPlaceholder(QWidget* parent = nullptr, UiClock& clock = systemUiClock());

    qreal phase() const;

protected:
    // The placeholder's shapes, and the colour they are filled with.
    virtual QPainterPath shapes() const = 0;
    virtual QColor fill() const = 0;

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    UiClock& clock_;
    UiClock::Duration startedAt_{};
    ScheduledCall frame_;
};

// Bars in the tone's colour, one per entry of `widths` (the bar's length as a fraction of the
// width), 11 points high and 9 apart.
class ShimmerLines : public ShimmerPlaceholder {
    Q_OBJECT

public:
    static constexpr qreal barHeight = 11;
    static constexpr qreal barSpacing = 9;

    ShimmerLines(RewriteTone tone, QList<qreal> widths, QWidget* parent = nullptr,
                 UiClock& clock = systemUiClock());

    RewriteTone tone() const { return tone_; }
    // The bars' drawn rectangles; entries are not clamped, so one above 1 runs past the edge.
    QList<QRectF> barRects() const;

    QSize sizeHint() const override;

protected:
    QPainterPath shapes() const override;
    QColor fill() const override;

private:
    RewriteTone tone_;
    QList<qreal> widths_;
};

}  // namespace tavlen
