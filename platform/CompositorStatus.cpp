/*
 * Asks the X server who owns the compositing manager's selection for the screen DISPLAY names; off
 * X, or when a request fails, the answer is false.
 */
#include "platform/CompositorStatus.h"

#include "platform/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

bool compositorRunning() {
    const auto x11 = X11Connection::fromQt();
    if (!x11) {
        return false;
    }
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        const std::string name(display);
        // Only a dot after the last colon starts a screen number: ":1.2" gives 2, while
        // "my.host:0" stays at 0.
        if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > name.rfind(':')) {
            screen = std::atoi(name.c_str() + dot + 1);
        }
    }
    const std::string atomName = "_NET_WM_CM_S" + std::to_string(screen);
    // The 1 looks the atom up without creating it; a name nobody has interned can have no owner.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x11->connection,
        xcb_intern_atom(x11->connection, 1, static_cast<std::uint16_t>(atomName.size()), atomName.c_str()),
        nullptr);
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        std::free(atom);
        return false;
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        x11->connection, xcb_get_selection_owner(x11->connection, atom->atom), nullptr);
    // A failed request leaves a null reply, which counts as no owner.
    const bool running = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    std::free(atom);
    return running;
}
