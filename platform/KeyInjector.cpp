/*
 * Turns a key chord or a single blank tap into fake X key events, sent over the connection Qt
 * already holds. The constructor settles once whether this can work. Both senders translate
 * keysyms to keycodes through the keyboard passed in, queue the events through one helper and
 * flush at the end.
 */
#include "platform/KeyInjector.h"

#include "platform/X11Keyboard.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

KeyInjector::KeyInjector() : m_x11(X11Connection::fromQt()) {
    if (!m_x11)
        return;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_x11->connection, &xcb_test_id);
    m_available = xtest && xtest->present;
}

bool KeyInjector::sendChord(const X11Keyboard& keyboard, const QList<std::uint32_t>& modifierKeysyms,
                            std::uint32_t keysym) const {
    if (!m_available)
        return false;
    // Every keycode is looked up before the first event goes out, so a missing key cannot leave a
    // modifier pressed.
    QList<std::uint8_t> modifiers;
    for (const std::uint32_t modifier : modifierKeysyms) {
        const QList<std::uint8_t> keycodes = keyboard.keycodesFor(modifier);
        if (keycodes.isEmpty())
            return false;
        modifiers << keycodes.first();
    }
    const QList<std::uint8_t> keys = keyboard.keycodesFor(keysym);
    if (keys.isEmpty())
        return false;

    for (const std::uint8_t modifier : std::as_const(modifiers))
        fake(XCB_KEY_PRESS, modifier);
    fake(XCB_KEY_PRESS, keys.first());
    fake(XCB_KEY_RELEASE, keys.first());
    for (auto modifier = modifiers.crbegin(); modifier != modifiers.crend(); ++modifier)
        fake(XCB_KEY_RELEASE, *modifier);
    xcb_flush(m_x11->connection);
    return true;
}

bool KeyInjector::tapBlankKey(const X11Keyboard& keyboard) const {
    const std::optional<std::uint8_t> blank = keyboard.keycodeWithoutSymbol();
    if (!m_available || !blank)
        return false;
    fake(XCB_KEY_PRESS, *blank);
    fake(XCB_KEY_RELEASE, *blank);
    xcb_flush(m_x11->connection);
    return true;
}

void KeyInjector::fake(std::uint8_t type, std::uint8_t keycode) const {
    // XTest reads the time as a delay, so XCB_CURRENT_TIME, which is 0, means at once.
    xcb_test_fake_input(m_x11->connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}
