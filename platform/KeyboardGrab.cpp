#include "platform/KeyboardGrab.h"

#include "platform/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>

bool KeyboardGrab::grab(std::uint32_t window) {
    const auto x11 = X11Connection::fromQt();
    if (!x11) {
        return false;
    }
    // owner_events false: every key goes to the grab window, none to the focused client.
    const auto cookie = xcb_grab_keyboard(x11->connection, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(x11->connection, cookie, nullptr);
    m_active = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return m_active;
}

void KeyboardGrab::release() {
    if (!m_active) {
        return;
    }
    m_active = false;
    if (const auto x11 = X11Connection::fromQt()) {
        xcb_ungrab_keyboard(x11->connection, XCB_CURRENT_TIME);
        xcb_flush(x11->connection);
    }
}
