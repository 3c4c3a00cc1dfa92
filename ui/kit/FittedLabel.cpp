/*
 * Shrinks and then elides one line of text to the label's current width. Painting and the tooltip
 * both go through shownText(), which measures with fittedFont(), so what is measured is what is
 * drawn; nothing is cached between calls.
 */
#include "ui/kit/FittedLabel.h"

#include <QPainter>

#include <cmath>

namespace tavlen {

FittedLabel::FittedLabel(const QString& text, const QFont& font, const ThemeColor& color, qreal minimumScale,
                         QWidget* parent)
    : ThemedLabel(text, font, color, parent), minimumScale_(minimumScale) {
    setWordWrap(false);
}

QFont FittedLabel::fittedFont() const {
    QFont fitted = font();
    const qreal natural = QFontMetricsF(font()).horizontalAdvance(text());
    const qreal available = contentsRect().width();
    // A font set in points reports a pixel size of -1 and stays unscaled.
    if (natural > available && natural > 0 && fitted.pixelSize() > 0) {
        const qreal scale = std::max(minimumScale_, available / natural);
        // Rounded down so the text does not outgrow the width: 200 pixels of 13 pixel text in 150
        // gives 0.75 and 9.75, so 9.
        fitted.setPixelSize(std::max(1, static_cast<int>(std::floor(fitted.pixelSize() * scale))));
    }
    return fitted;
}

QString FittedLabel::shownText() const {
    return QFontMetricsF(fittedFont()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Any width will do; the text adapts to it.
QSize FittedLabel::minimumSizeHint() const {
    return {0, ThemedLabel::minimumSizeHint().height()};
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    ThemedLabel::resizeEvent(event);
    setToolTip(shownText() == text() ? QString() : text());
}

void FittedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(fittedFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

}  // namespace tavlen
