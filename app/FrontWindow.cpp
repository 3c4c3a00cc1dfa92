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

void showRaised(QWidget& window) {
    window.show();
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
}

}  // namespace

void bringToFront(QWidget& window) {
    showRaised(window);
    QWidget* focusTarget = &window;
    if (QWidget* dialog = dialogHeldUp(window)) {
        dialog->raise();
        focusTarget = dialog;
    }
    focusTarget->activateWindow();
}

void bringForwardLeavingTheKeyboard(QWidget& window) {
    // The window manager gives a window the focus as it maps it, unless it is shown as one that
    // does not ask for it.
    const bool showsWithoutActivating = window.testAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    showRaised(window);
    window.setAttribute(Qt::WA_ShowWithoutActivating, showsWithoutActivating);
}

}  // namespace tavlen
