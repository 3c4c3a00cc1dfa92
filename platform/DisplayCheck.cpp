#include "platform/DisplayCheck.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

namespace DisplayCheck {

QString problem(const QString& platform, const QString& display) {
    const QString chosenPlatform = platform.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : platform;
    const QString chosenDisplay = display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display;
    const bool onX11 = chosenPlatform.isEmpty()
                           ? !chosenDisplay.isEmpty() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                           : chosenPlatform.startsWith(QLatin1String("xcb"));
    if (!onX11)
        return {};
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
