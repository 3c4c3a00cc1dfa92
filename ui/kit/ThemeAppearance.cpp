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
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace tavlen
