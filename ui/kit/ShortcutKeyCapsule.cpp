/*
 * Measures one line of monospaced text, adds padding, and paints a rounded fill with the text
 * centred on it. The constructor stores the font on the widget, and sizeHint() and paintEvent()
 * both read it back, so the measured and the drawn text agree.
 */
#include "ui/kit/ShortcutKeyCapsule.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tavlen {
namespace {

QFont monospacedCallout() {
    QFont font = CTTheme::callout();
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace

ShortcutKeyCapsule::ShortcutKeyCapsule(const QString& keys, QWidget* parent) : QWidget(parent), keys_(keys) {
    setAccessibleName(tr("Shortcut %1").arg(keys));
    setFont(monospacedCallout());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ShortcutKeyCapsule::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounding up before adding 8 pixels a side keeps the padding whole: an advance of 40.2 gives
    // 41 + 16 = 57.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(keys_))) + 16,
            static_cast<int>(std::ceil(metrics.height())) + 8};
}

void ShortcutKeyCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), 6, themed(CTTheme::subtleFill()));
    painter.setPen(themed(CTTheme::primaryText()));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, keys_);
}

}  // namespace tavlen
