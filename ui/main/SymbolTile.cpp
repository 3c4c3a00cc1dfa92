/*
 * Paints a fixed-size square whose background and symbol share one tint. The tint is resolved
 * during each paint, not stored as a finished colour, so a repaint picks up what it resolves to
 * then.
 */
#include "ui/main/SymbolTile.h"

#include <QPainter>

#include "ui/kit/Painting.h"
#include "ui/kit/SymbolIcons.h"

namespace tavlen {

SymbolTile::SymbolTile(QString symbol, ThemeColor tint, SymbolTileLook look, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(std::move(tint)), look_(look) {
    setFixedSize(look.side, look.side);
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = tint_.resolve();
    paintRounded(painter, QRectF(rect()), look_.cornerRadius, withOpacity(color, look_.backgroundOpacity));
    paintSymbol(painter, QRectF(rect()), symbol_, color, look_.symbolSize);
}

}  // namespace tavlen
