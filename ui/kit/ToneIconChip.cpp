/*
 * Paints a tile and its symbol in one tone's colour, with every proportion derived from size_.
 * Tone and active state change only what is painted, so their setters repaint and leave the fixed
 * geometry alone.
 */
#include "ui/kit/ToneIconChip.h"

#include "ui/kit/Painting.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeAppearance.h"

#include <QPainter>

#include <cmath>

namespace tavlen {

ToneIconChip::ToneIconChip(RewriteTone tone, qreal size, bool active, QWidget* parent)
    : QWidget(parent), tone_(tone), size_(size), active_(active) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    // Clicks pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ToneIconChip::setTone(RewriteTone tone) {
    tone_ = tone;
    update();
}

void ToneIconChip::setActive(bool active) {
    if (active_ != active) {
        active_ = active;
        update();
    }
}

QSize ToneIconChip::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void ToneIconChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = tint(tone_);
    // Size 28 gives a corner radius of 6.44 and a symbol of 12.88 * 1.2, rounded to 15.
    const QRectF tile(0, 0, size_, size_);
    paintRounded(painter, tile, cornerRadius(), withOpacity(color, backgroundOpacity()));
    // A symbol's drawn box is a little larger than its point size.
    paintSymbol(painter, tile, systemImage(tone_), color, std::round(symbolSize() * 1.2));
}

}  // namespace tavlen
