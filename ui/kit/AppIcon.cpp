/*
 * Paints a fixed square with the application's window icon, or a drawn tile when that icon is
 * null. The choice is made on every paint, so an icon set later appears at the next repaint.
 */
#include "ui/kit/AppIcon.h"

#include <QApplication>
#include <QPainter>

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

AppIcon::AppIcon(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    // The screen's title names the program; the picture adds nothing for assistive technology.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void AppIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        icon.paint(&painter, rect());
        return;
    }
    // The tile is inset by 2 on each side and the rest scales with it: a side of 64 gives a 60
    // wide tile, a corner radius of 13.8 and a symbol size of 30.
    const QRectF tile = QRectF(rect()).adjusted(2, 2, -2, -2);
    paintRounded(painter, tile, tile.width() * 0.23, themed(CTTheme::accent()));
    paintSymbol(painter, tile, QStringLiteral("wand.and.stars"), Qt::white, tile.width() * 0.5);
}

}  // namespace tavlen
