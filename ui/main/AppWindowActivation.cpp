/*
 * Listens to the application's focus-window changes and emits a signal when the newly focused
 * window passes a check of its flags and type.
 */
#include "ui/main/AppWindowActivation.h"

#include <QGuiApplication>
#include <QWindow>

namespace tavlen {

AppWindowActivation::AppWindowActivation(QObject* parent) : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (isAppWindow(window)) {
            emit appWindowActivated();
        }
    });
}

bool AppWindowActivation::isAppWindow(const QWindow* window) {
    // The window is null when focus leaves the program.
    if (!window || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        return false;
    }
    const Qt::WindowType type = window->type();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

}  // namespace tavlen
