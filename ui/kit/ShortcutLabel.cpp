/*
 * Places two strings on one line by measuring them, without child widgets: the title in the
 * widget's own font, a fixed gap, then the keys in the caption font. sizeHint() and paintEvent()
 * each do this sum, so a change of font or gap must be made in both.
 */
#include "ui/kit/ShortcutLabel.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemeAppearance.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tavlen {
namespace {
constexpr qreal titleKeysGap = 5;
}

ShortcutLabel::ShortcutLabel(const QString& title, const QString& keys, QWidget* parent)
    : QWidget(parent), title_(title), keys_(keys) {
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ShortcutLabel::sizeHint() const {
    const QFontMetricsF titleMetrics(font());
    const QFontMetricsF keyMetrics(CTTheme::captionEmphasis());
    const qreal width =
        titleMetrics.horizontalAdvance(title_) + titleKeysGap + keyMetrics.horizontalAdvance(keys_);
    // The height comes from the title's font alone; the keys are centred within it.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(titleMetrics.height()))};
}

void ShortcutLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = palette().color(QPalette::WindowText);
    const QFontMetricsF titleMetrics(font());
    const qreal titleWidth = titleMetrics.horizontalAdvance(title_);
    painter.setPen(color);
    painter.setFont(font());
    // The extra pixel keeps rounding from clipping the title. It is not counted in the keys'
    // position: a title 50.3 wide puts them at 55.3.
    painter.drawText(QRectF(0, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    painter.setFont(CTTheme::captionEmphasis());
    painter.setPen(withOpacity(color, 0.6));
    painter.drawText(QRectF(titleWidth + titleKeysGap, 0, width() - titleWidth - titleKeysGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, keys_);
}

}  // namespace tavlen
