/*
 * Lets a layout size the badge round a symbol-and-text child, and paints only the capsule behind
 * that child. The tint reaches the child through its palette, while the background resolves it at
 * each paint.
 */
#include "ui/kit/StatusBadge.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tavlen {

StatusBadge::StatusBadge(const QString& text, const QString& systemImage, const ThemeColor& tint,
                         QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    auto* label = new SymbolLabel(systemImage, text);
    label->setFont(CTTheme::captionFont(QFont::Medium));
    layout->addWidget(label);
    // The palette holds a resolved colour, so a repaint alone would keep the old one after a theme
    // change.
    const auto recolour = [this, label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, tint_.resolve());
        label->setPalette(palette);
    };
    recolour();
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, label, recolour);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A radius of half the height makes the ends semicircles.
    paintRounded(painter, QRectF(rect()), height() / 2.0, withOpacity(tint_.resolve(), 0.12));
}

}  // namespace tavlen
