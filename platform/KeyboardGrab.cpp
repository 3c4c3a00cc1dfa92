#include "platform/KeyboardGrab.h"

#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

bool anyKeyDown(const X11Connection& x11) {
    const std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(x11.connection, xcb_query_keymap(x11.connection), nullptr), &std::free);
    return keymap && std::any_of(std::begin(keymap->keys), std::end(keymap->keys),
                                 [](std::uint8_t keys) { return keys != 0; });
}

// owner_events false: every key goes to the grab window, none to the focused client.
bool grabFor(const X11Connection& x11, std::uint32_t window) {
    const std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
        xcb_grab_keyboard_reply(x11.connection,
                                xcb_grab_keyboard(x11.connection, 0, window, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void letGo() {
    if (const auto x11 = X11Connection::fromQt()) {
        xcb_ungrab_keyboard(x11->connection, XCB_CURRENT_TIME);
        xcb_flush(x11->connection);
    }
}

// The program's keyboard grab on the root window once a window's grab is released, until no key is
// down. One for the program: the server gives a client one keyboard grab, which the next grab of any
// of its windows takes over. The root window stays viewable when the window goes, which would end
// a grab on it.
class KeysStillDown : public QObject, public QAbstractNativeEventFilter {
public:
    explicit KeysStillDown(QObject* parent) : QObject(parent) {
        limit_.setSingleShot(true);
        connect(&limit_, &QTimer::timeout, this, &KeysStillDown::end);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~KeysStillDown() override {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
        if (holding_)
            letGo();
    }

    bool isHolding() const { return holding_; }

    // Takes over from the grab the program holds, which ends at once when no key is down.
    void holdUntilUp() {
        const std::optional<X11Connection> x11 = X11Connection::fromQt();
        // A key let go between the two looks came up while the window's grab was still on.
        if (x11 && anyKeyDown(*x11) && grabFor(*x11, x11->root) && anyKeyDown(*x11)) {
            holding_ = true;
            limit_.start(KeyboardGrab::keysUpLimit);
            return;
        }
        end();
    }

    // Another window's grab took the keyboard over.
    void supersede() {
        holding_ = false;
        limit_.stop();
    }

    // Sees the keys the hold takes, and lets every filter see them too: a hot key typed meanwhile
    // still fires.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!holding_ || eventType != "xcb_generic_event_t" ||
            (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_KEY_RELEASE)
            return false;
        const std::optional<X11Connection> x11 = X11Connection::fromQt();
        if (x11 && !anyKeyDown(*x11))
            end();
        return false;
    }

private:
    void end() {
        supersede();
        letGo();
    }

    bool holding_ = false;
    // A key the server still counts as down (a device gone mid-press) must not keep the keyboard.
    QTimer limit_;
};

// Made at the first release, and gone with the application.
QPointer<KeysStillDown> keysStillDown;

KeysStillDown& holdForKeysStillDown() {
    if (!keysStillDown)
        keysStillDown = new KeysStillDown(QCoreApplication::instance());
    return *keysStillDown;
}

}  // namespace

KeyboardGrab::KeyboardGrab() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installNativeEventFilter(this);
    }
}

KeyboardGrab::~KeyboardGrab() {
    if (m_active) {
        letGo();
    }
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
    }
}

bool KeyboardGrab::grab(std::uint32_t window) {
    const auto x11 = X11Connection::fromQt();
    if (!x11) {
        return false;
    }
    m_active = grabFor(*x11, window);
    if (m_active) {
        m_window = window;
        if (keysStillDown) {
            keysStillDown->supersede();
        }
    }
    return m_active;
}

void KeyboardGrab::release() {
    if (!m_active) {
        return;
    }
    m_active = false;
    holdForKeysStillDown().holdUntilUp();
}

bool KeyboardGrab::holdsKeysStillDown() {
    return keysStillDown && keysStillDown->isHolding();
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
