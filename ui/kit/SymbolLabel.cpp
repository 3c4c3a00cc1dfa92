/*
 * Draws an optional symbol and an optional title from the left edge. iconSize() decides the
 * symbol's extent for both sizeHint() and paintEvent(), so the space reserved matches what is
 * drawn. Setters that can alter the extent call updateGeometry() as well as update(), because a
 * fixed-size widget is resized only when its layout asks for the hint again.
 */
#include "ui/kit/SymbolLabel.h"

#include "ui/kit/SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tavlen {
namespace {
constexpr qreal symbolTitleGap = 6;
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& title, qreal symbolSize, QWidget* parent)
    : QWidget(parent), symbol_(symbol), title_(title), symbolSize_(symbolSize) {
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

void SymbolLabel::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
    updateGeometry();
    update();
    // Emitted on each call, even when the title is the same as before.
    emit titleChanged(title);
}

void SymbolLabel::setSymbolColor(const QColor& color) {
    symbolColor_ = color;
    update();
}

qreal SymbolLabel::iconSize() const {
    if (symbol_.isEmpty()) {
        return 0;
    }
    // A font height of 20 gives a symbol of 19; an explicit size is used unrounded.
    return symbolSize_ > 0 ? symbolSize_ : std::round(QFontMetricsF(font()).height() * 0.95);
}

QSize SymbolLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal width = iconSize();
    if (!title_.isEmpty()) {
        // The gap counts only between two parts: a 16 pixel symbol and a title of 40.5 need 62.5,
        // rounded up to 63.
        width += (symbol_.isEmpty() ? 0 : symbolTitleGap) + metrics.horizontalAdvance(title_);
    }
    return {static_cast<int>(std::ceil(width)),
            static_cast<int>(std::ceil(std::max(iconSize(), metrics.height())))};
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    const qreal icon = iconSize();
    if (!symbol_.isEmpty()) {
        paintSymbol(painter, QRectF(0, 0, icon, height()), symbol_,
                    symbolColor_.isValid() ? symbolColor_ : text, icon);
    }
    if (!title_.isEmpty()) {
        const qreal x = symbol_.isEmpty() ? 0 : icon + symbolTitleGap;
        painter.setPen(text);
        painter.setFont(font());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    }
}

}  // namespace tavlen
