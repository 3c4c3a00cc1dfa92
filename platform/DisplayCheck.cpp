#include "platform/DisplayCheck.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

namespace DisplayCheck {

QString problem(const QString& platform, const QString& display) {
    const QString chosenDisplay = display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display;
    // The program's hot keys, key presses and panels need X11, on a Wayland desktop through
    // XWayland: only a platform named outright (offscreen, for tests) is left to Qt.
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
        return {};
    if (chosenDisplay.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QCoreApplication::translate(
            "DisplayCheck",
            "Tavlen Text needs an X display, and DISPLAY is not set: on Wayland it runs through XWayland.");
    if (chosenDisplay.isEmpty())
        return QCoreApplication::translate("DisplayCheck",
                                           "There is no display to open windows on (DISPLAY is not set).");
    xcb_connection_t* connection = xcb_connect(chosenDisplay.toLocal8Bit().constData(), nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached ? QString()
                   : QCoreApplication::translate("DisplayCheck", "Cannot connect to the display %1.")
                         .arg(chosenDisplay);
}

}  // namespace DisplayCheck
