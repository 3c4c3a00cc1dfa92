// The symbol names that views, the tone table and the HUD pass (e.g. "checkmark.circle.fill")
// resolve to SVG icons of our own, kept in the ":/symbols" resource. The SVGs are drawn in black;
// white parts are cut-outs, so a filled symbol with a white check shows the background through.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace tavlen {

bool hasSymbol(const QString& name);
QStringList symbolNames();

// The symbol in `color`, `size` logical pixels square, for a device pixel ratio. A name without
// an icon gives a null pixmap and a warning in the log.
QPixmap symbolPixmap(const QString& name, const QColor& color, qreal size, qreal devicePixelRatio);

// Draws the symbol centred in `rect` at `size` logical pixels.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, qreal size);

}  // namespace tavlen
