#include "ui/kit/ScreenRoom.h"

#include <QScreen>
#include <QWidget>

namespace tavlen {

namespace {

// Room for a title bar and two borders: more than most window managers draw.
constexpr QSize frameAllowance{16, 48};

}  // namespace

QSize roomOnScreen(const QWidget& window) {
    const QScreen* screen = window.screen();
    return screen ? screen->availableGeometry().size() - frameAllowance
                  : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

}  // namespace tavlen
