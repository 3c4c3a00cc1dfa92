// Small drawing helpers shared by the kit's widgets: rounded cards with inner hairlines and the
// soft drop shadow of the theme.
#pragma once

#include "ui/kit/CTTheme.h"

#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace tavlen {

QPainterPath roundedPath(const QRectF& rect, qreal radius);

// Fills a rounded rectangle and, when `border` is valid, strokes it 1 px inside its edge.
void paintRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                  const QColor& border = QColor());

// The keyboard-focus ring: a 2-pixel rounded outline in the focus token, inside `bounds`.
void paintFocusRing(QPainter& painter, const QRectF& bounds, qreal radius);

// A blurred rounded rectangle under `rect`, offset and coloured as the theme's shadow token.
void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const ShadowToken& shadow);

}  // namespace tavlen
