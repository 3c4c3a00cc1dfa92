/*
 * Writes a resolved theme colour into the label's palette, which QLabel paints its text from.
 * Construction, both setters and each theme change go through refresh(), the one place that
 * combines colour and opacity.
 */
#include "ui/kit/ThemedLabel.h"

#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, const ThemeColor& color, QWidget* parent)
    : QLabel(parent), color_(color) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    // Inside a button a child would take the button-text role; the label's colour is its own.
    setForegroundRole(QPalette::WindowText);
    refresh();
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, &ThemedLabel::refresh);
}

void ThemedLabel::setColor(const ThemeColor& color) {
    color_ = color;
    refresh();
}

void ThemedLabel::setTextOpacity(qreal opacity) {
    opacity_ = opacity;
    refresh();
}

void ThemedLabel::refresh() {
    const QColor base = color_.resolve();
    QPalette palette = this->palette();
    // Starting from color_ and not from the present palette keeps repeated refreshes from
    // multiplying the opacity again.
    palette.setColor(QPalette::WindowText, withOpacity(base, opacity_));
    palette.setColor(QPalette::Text, withOpacity(base, opacity_));
    setPalette(palette);
}

}  // namespace tavlen
