/*
 * Looks up the pointer's screen at each call, so the answer follows the pointer and changes in the
 * screens.
 */
#include "app/PointerScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tavlen {

std::optional<QRect> availableAreaUnderPointer() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return std::nullopt;
    }
    return screen->availableGeometry();
}

}  // namespace tavlen
