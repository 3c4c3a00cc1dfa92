/*
 * Draws the widget by way of a pixmap that is scaled about its centre and faded, or directly when
 * both values are 1. The setters ask for a repaint only when their value changes.
 */
#include "ui/kit/ScaleFadeEffect.h"

#include <QPainter>

namespace tavlen {

void ScaleFadeEffect::setScale(qreal scale) {
    if (!qFuzzyCompare(scale_, scale)) {
        scale_ = scale;
        update();
    }
}

void ScaleFadeEffect::setOpacity(qreal opacity) {
    if (!qFuzzyCompare(opacity_, opacity)) {
        opacity_ = opacity;
        update();
    }
}

void ScaleFadeEffect::draw(QPainter* painter) {
    if (qFuzzyCompare(scale_, 1.0) && qFuzzyCompare(opacity_, 1.0)) {
        drawSource(painter);
        return;
    }
    if (opacity_ <= 0.0) {
        return;
    }
    QPoint offset;
    const QPixmap pixmap =
        sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    const QRectF bounds(offset, pixmap.deviceIndependentSize());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplied, so an opacity already set on the painter still counts.
    painter->setOpacity(painter->opacity() * opacity_);
    const QPointF centre = bounds.center();
    // The transforms reach a point in reverse order. With the centre at x = 100 and a scale of
    // 0.97, x = 0 becomes -100, then -97, then 3.
    painter->translate(centre);
    painter->scale(scale_, scale_);
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

}  // namespace tavlen
