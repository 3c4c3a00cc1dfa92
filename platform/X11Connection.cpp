#include "platform/X11Connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

std::optional<X11Connection> X11Connection::fromQt() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 0)
        return std::nullopt;
    return X11Connection{connection, screens.data->root};
}
