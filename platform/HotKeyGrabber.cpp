#include "platform/HotKeyGrabber.h"

#include "platform/X11Keyboard.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcHotKeys, "tavlen.platform.hotkeys")

namespace {

// XKB reports keymap changes with its own events, all under one event code, the kind in the second
// byte. (libxcb's XKB header cannot be compiled as C++, hence the plain values.)
constexpr std::uint8_t xkbNewKeyboardNotify = 0;
constexpr std::uint8_t xkbMapNotify = 1;

std::uint8_t xkbEventBase(xcb_connection_t* connection) {
    constexpr char name[] = "XKEYBOARD";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof(name) - 1, name), nullptr);
    const std::uint8_t base = reply && reply->present ? reply->first_event : 0;
    std::free(reply);
    return base;
}

}  // namespace

HotKeyGrabber::HotKeyGrabber(QObject* parent) : QObject(parent), m_x11(X11Connection::fromQt()) {
    if (!m_x11)
        return;
    m_keyboard = std::make_unique<X11Keyboard>(*m_x11);
    m_xkbEventBase = xkbEventBase(m_x11->connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

HotKeyGrabber::~HotKeyGrabber() {
    if (!m_x11)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& grab : std::as_const(m_grabs))
        ungrabOnServer(grab);
    xcb_flush(m_x11->connection);
}

HotKeyGrabResult HotKeyGrabber::grab(int id, HotKeyChord chord) {
    if (!m_x11)
        return {HotKeyGrabStatus::noDisplay};
    ungrab(id);
    const Grab grab = onCurrentKeymap(chord);
    if (grab.keycodes.isEmpty())
        return {HotKeyGrabStatus::keyNotOnKeyboard};
    const HotKeyGrabResult result = grabOnServer(grab);
    if (result.status == HotKeyGrabStatus::grabbed)
        m_grabs.insert(id, grab);
    return result;
}

void HotKeyGrabber::ungrab(int id) {
    const auto found = m_grabs.constFind(id);
    if (found == m_grabs.constEnd())
        return;
    ungrabOnServer(*found);
    xcb_flush(m_x11->connection);
    m_grabs.erase(found);
    m_pressed.removeIf([id](const auto& entry) { return entry.value() == id; });
}

QList<std::uint16_t> HotKeyGrabber::lockVariants() const {
    const std::uint16_t numLock = m_keyboard->numLockMask();
    QList<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0)
        variants << numLock << static_cast<std::uint16_t>(numLock | XCB_MOD_MASK_LOCK);
    return variants;
}

HotKeyGrabber::Grab HotKeyGrabber::onCurrentKeymap(const HotKeyChord& chord) const {
    return Grab{chord, m_keyboard->keycodesFor(chord.keysym), lockVariants()};
}

HotKeyGrabResult HotKeyGrabber::grabOnServer(const Grab& grab) {
    QList<xcb_void_cookie_t> cookies;
    for (const std::uint8_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : grab.lockVariants) {
            cookies << xcb_grab_key_checked(m_x11->connection, 0, m_x11->root, grab.chord.modifiers | variant,
                                            keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }
    HotKeyGrabResult result;
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        xcb_generic_error_t* error = xcb_request_check(m_x11->connection, cookie);
        if (!error)
            continue;
        if (result.status == HotKeyGrabStatus::grabbed) {
            result.xErrorCode = error->error_code;
            result.status =
                error->error_code == XCB_ACCESS ? HotKeyGrabStatus::alreadyInUse : HotKeyGrabStatus::failed;
        }
        std::free(error);
    }
    if (result.status != HotKeyGrabStatus::grabbed) {
        // Ungrabbing a combination that another client holds leaves that client's grab alone.
        ungrabOnServer(grab);
        xcb_flush(m_x11->connection);
    }
    return result;
}

void HotKeyGrabber::ungrabOnServer(const Grab& grab) {
    for (const std::uint8_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : grab.lockVariants)
            xcb_ungrab_key(m_x11->connection, keycode, m_x11->root, grab.chord.modifiers | variant);
    }
}

bool HotKeyGrabber::isKeymapChange(std::uint8_t responseType, const void* event) const {
    if (responseType == XCB_MAPPING_NOTIFY)
        return true;
    if (m_xkbEventBase == 0 || responseType != m_xkbEventBase)
        return false;
    const std::uint8_t xkbType = static_cast<const std::uint8_t*>(event)[1];
    return xkbType == xkbMapNotify || xkbType == xkbNewKeyboardNotify;
}

bool HotKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (isKeymapChange(type, event)) {
        // Qt reads the same notification; regrab once it has, outside this filter.
        QMetaObject::invokeMethod(this, &HotKeyGrabber::regrabAll, Qt::QueuedConnection);
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Usually the grab on the root window reports the key; while one of our own windows holds the
    // keyboard (a panel taking keys), the chord arrives as an ordinary key event of that window.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (type == XCB_KEY_RELEASE) {
        const auto pressed = m_pressed.constFind(key->detail);
        if (pressed == m_pressed.constEnd())
            return false;
        const int id = pressed.value();
        m_pressed.erase(pressed);
        QMetaObject::invokeMethod(
            this, [this, id] { emit activated(id); }, Qt::QueuedConnection);
        return true;
    }
    const std::uint16_t state = key->state & m_keyboard->significantModifiers();
    for (auto grab = m_grabs.cbegin(); grab != m_grabs.cend(); ++grab) {
        if (grab->chord.modifiers == state && grab->keycodes.contains(key->detail)) {
            m_pressed.insert(key->detail, grab.key());
            return true;
        }
    }
    return false;
}

// The server reports a keymap change also when another keyboard becomes the one that types (the
// first key a program sends through XTest, a second keyboard), mostly with the same keymap. A grab
// whose keys and locks stay is left in place, so that no press falls into a moment without it; a
// chord held down meanwhile is still released on its old keycode, so its press is not lost.
void HotKeyGrabber::regrabAll() {
    m_keyboard->refresh();
    for (auto grab = m_grabs.begin(); grab != m_grabs.end(); ++grab) {
        const Grab moved = onCurrentKeymap(grab->chord);
        if (moved.keycodes == grab->keycodes && moved.lockVariants == grab->lockVariants)
            continue;
        ungrabOnServer(*grab);
        *grab = moved;
        if (grab->keycodes.isEmpty() || grabOnServer(*grab).status != HotKeyGrabStatus::grabbed)
            qCWarning(lcHotKeys) << "Hot key" << grab.key()
                                 << "could not be grabbed again after a keymap change";
    }
    xcb_flush(m_x11->connection);
}
