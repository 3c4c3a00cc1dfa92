#include "app/FrontWindow.h"

#include <QDialog>
#include <QWidget>

namespace tavlen {

namespace {

QWidget* dialogHeldUp(QWidget& window) {
    QWidget* shown = nullptr;
    for (QDialog* dialog : window.findChildren<QDialog*>()) {
        if (dialog->isWindow() && dialog->isVisible()) {
            shown = dialog;
        }
    }
    return shown;
}

}  // namespace

void bringToFront(QWidget& window) {
    window.show();
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    QWidget* focusTarget = &window;
    if (QWidget* dialog = dialogHeldUp(window)) {
        dialog->raise();
        focusTarget = dialog;
    }
    focusTarget->activateWindow();
}

}  // namespace tavlen
