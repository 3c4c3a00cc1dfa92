/*
 * Measures and paints one toast. The size follows from the message and font, and the owner gives
 * the window that size. appear() then drives progress_ from 0 to 1, and each step repaints with
 * the opacity, scale and offset derived from it.
 */
#include "app/HUDView.h"

#include "ui/kit/AccessibilityAnnouncer.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeAppearance.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tavlen {
namespace {
// Applied just in a translucent window; an opaque one has no shadow and no margin.
constexpr qreal margin = 8;  // room for the shadow inside the window
constexpr qreal paddingX = 20;
constexpr qreal paddingY = 12;
constexpr qreal spacing = 10;
constexpr qreal iconSize = 17;

// Shared by sizeHint() and paintEvent(): measuring with another font than the painted one would
// cut the text off or leave a gap.
QFont messageFont() {
    return CTTheme::bodyFont(QFont::Medium);
}
}  // namespace

// progress_ starts at 0, so the card stays invisible until appear() is called.
HUDView::HUDView(const QString& message, const QString& systemImage, bool opaqueWindow, UiClock& clock,
                 QWidget* parent)
    : QWidget(parent), message_(message), systemImage_(systemImage), opaque_(opaqueWindow), motion_(clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(message);
    resize(sizeHint());
}

QColor HUDView::symbolColour() const {
    return systemImage_.startsWith(QLatin1String("checkmark")) ? themed(CTTheme::green())
                                                               : themed(CTTheme::accent());
}

// A message 150 wide with a line height of 18 needs 217x42, or 233x58 with the shadow margin.
// Fractions round up so that the last letter is not clipped.
QSize HUDView::sizeHint() const {
    const QFontMetricsF metrics(messageFont());
    const qreal width = paddingX * 2 + iconSize + spacing + metrics.horizontalAdvance(message_);
    const qreal height = paddingY * 2 + std::max(iconSize, metrics.height());
    const qreal outer = opaque_ ? 0 : margin;
    return {static_cast<int>(std::ceil(width + 2 * outer)), static_cast<int>(std::ceil(height + 2 * outer))};
}

QRectF HUDView::cardRect() const {
    const qreal outer = opaque_ ? 0 : margin;
    return QRectF(rect()).adjusted(outer, outer, -outer, -outer);
}

void HUDView::appear() {
    AccessibilityAnnouncer::instance().announce(message_);
    // With reduced motion the card is complete at its first paint; the announcement above is made
    // either way.
    if (ThemeAppearance::instance().reduceMotion()) {
        progress_ = 1;
        update();
        return;
    }
    motion_.start(CTTheme::appearAnimation, [this](double t) {
        progress_ = t;
        update();
    });
}

void HUDView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(progress_);
    const QRectF card = cardRect();
    // Grows from 0.9 about its centre while rising 12 px into place.
    const qreal scale = 0.9 + 0.1 * progress_;
    // The painter applies these to the card in reverse order: its centre moves to the origin, is
    // scaled there, then moves back with the remaining offset. Without the pair of translations it
    // would grow from the window's corner. At progress 0.5 it is 6 px low at scale 0.95.
    painter.translate(card.center() + QPointF(0, 12 * (1 - progress_)));
    painter.scale(scale, scale);
    painter.translate(-card.center());
    // Rounded corners would expose the window's own background where it is opaque, so the card
    // fills it squarely.
    const qreal radius = opaque_ ? 0 : 12;
    if (!opaque_) {
        paintShadow(painter, card, radius, CTTheme::shadow());
    }
    paintRounded(painter, card, radius, themed(CTTheme::panelBackground()), themed(CTTheme::hairline()));
    const QRectF content = card.adjusted(paddingX, paddingY, -paddingX, -paddingY);
    paintSymbol(painter, QRectF(content.left(), content.top(), iconSize, content.height()), systemImage_,
                symbolColour(), iconSize);
    painter.setFont(messageFont());
    painter.setPen(themed(CTTheme::primaryText()));
    // The text starts 27 px into the content, past the icon and its gap, matching the width
    // counted in sizeHint().
    painter.drawText(content.adjusted(iconSize + spacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     message_);
}

}  // namespace tavlen
