#include "platform/KeyboardGrab.h"

#include "platform/X11Connection.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>

KeyboardGrab::KeyboardGrab() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installNativeEventFilter(this);
    }
}

KeyboardGrab::~KeyboardGrab() {
    release();
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
    }
}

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
    if (m_active) {
        m_window = window;
    }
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

bool KeyboardGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_FOCUS_IN) {
        return false;
    }
    const auto* focusIn = static_cast<const xcb_focus_in_event_t*>(message);
    return focusIn->mode == XCB_NOTIFY_MODE_GRAB && focusIn->event == m_window;
}
