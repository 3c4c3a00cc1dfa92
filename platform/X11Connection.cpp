#include "platform/X11Connection.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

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

std::vector<std::uint32_t> X11Connection::internAtoms(std::initializer_list<const char*> names) const {
    std::vector<xcb_intern_atom_cookie_t> requests;
    requests.reserve(names.size());
    for (const char* name : names)
        requests.push_back(
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    std::vector<std::uint32_t> atoms;
    atoms.reserve(requests.size());
    for (const xcb_intern_atom_cookie_t request : requests) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, request, nullptr);
        atoms.push_back(reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE});
        std::free(reply);
    }
    return atoms;
}

void X11Connection::bringQtTimeUpToDate() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!fromQt() || !native || !screen)
        return;
    // The xcb platform's own entry points: a round trip for the server's time, and Qt's setter.
    const auto now = static_cast<xcb_timestamp_t>(reinterpret_cast<quintptr>(
        native->nativeResourceForScreen(QByteArrayLiteral("gettimestamp"), screen)));
    using SetTime = void (*)(QScreen*, xcb_timestamp_t);
    // Registered as a generic screen function; its real type is Qt's setter's.
    const auto setTime = reinterpret_cast<SetTime>(
        reinterpret_cast<void*>(native->nativeResourceFunctionForScreen(QByteArrayLiteral("setapptime"))));
    if (now != XCB_CURRENT_TIME && setTime)
        setTime(screen, now);
}
