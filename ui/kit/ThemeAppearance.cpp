/*
 * Holds the process-wide display settings and announces their changes, beside two helpers for
 * colour arithmetic. Setting an equal value does nothing. Otherwise notify() emits changed()
 * first, so that listeners renew the colours they have stored, and then schedules a repaint of
 * every widget.
 */
#include "ui/kit/ThemeAppearance.h"

#include <QApplication>
#include <QWidget>

namespace tavlen {

ThemeAppearance& ThemeAppearance::instance() {
    static ThemeAppearance* appearance = new ThemeAppearance;  // lives as long as the process
    return *appearance;
}

void ThemeAppearance::setAppearance(Appearance appearance) {
    if (appearance_ != appearance) {
        appearance_ = appearance;
        notify();
    }
}

void ThemeAppearance::setReduceMotion(bool reduceMotion) {
    if (reduceMotion_ != reduceMotion) {
        reduceMotion_ = reduceMotion;
        notify();
    }
}

void ThemeAppearance::notify() {
    emit changed();
    for (QWidget* widget : QApplication::allWidgets()) {
        widget->update();
    }
}

QColor withOpacity(QColor color, qreal opacity) {
    // Alpha 0.5 at opacity 0.6 becomes 0.3.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor composited(const QColor& color, const QColor& ground) {
    const float alpha = color.alphaF();
    // White at alpha 0.25 over black gives 0.25 in each channel.
    const auto mix = [alpha](float top, float bottom) { return top * alpha + bottom * (1.0f - alpha); };
    return QColor::fromRgbF(mix(color.redF(), ground.redF()), mix(color.greenF(), ground.greenF()),
                            mix(color.blueF(), ground.blueF()));
}

}  // namespace tavlen
