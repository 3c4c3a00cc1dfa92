/*
 * Answers questions about keys from a copy of the server's keymap, held in m_symbols, and from the
 * NumLock bit worked out of it and the modifier map. Both date from construction or the last
 * refresh(), so a keymap change in between goes unseen. isModifierHeld() instead asks the server
 * on each call.
 */
#include "platform/X11Keyboard.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

X11Keyboard::X11Keyboard(X11Connection x11) : m_x11(x11), m_symbols(xcb_key_symbols_alloc(x11.connection)) {
    readModifierMap();
}

X11Keyboard::~X11Keyboard() {
    xcb_key_symbols_free(m_symbols);
}

QList<std::uint8_t> X11Keyboard::keycodesFor(std::uint32_t keysym) const {
    QList<std::uint8_t> keycodes;
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> found(xcb_key_symbols_get_keycode(m_symbols, keysym),
                                                               &std::free);
    // The array ends with XCB_NO_SYMBOL, and the pointer is null when no key carries the keysym;
    // either way the list may come out empty. One keysym can sit on several keys.
    for (const xcb_keycode_t* keycode = found.get(); keycode && *keycode != XCB_NO_SYMBOL; ++keycode)
        keycodes.append(*keycode);
    return keycodes;
}

std::uint32_t X11Keyboard::unshiftedKeysym(std::uint8_t keycode) const {
    return xcb_key_symbols_get_keysym(m_symbols, keycode, 0);
}

std::optional<std::uint8_t> X11Keyboard::keycodeWithoutSymbol() const {
    const xcb_setup_t* setup = xcb_get_setup(m_x11.connection);
    // A keycode carries up to four levels in each of two groups.
    constexpr int levels = 8;
    // The counter is an int because max_keycode can be 255, where an 8-bit counter would wrap to 0
    // and never end the loop.
    for (int keycode = setup->min_keycode; keycode <= setup->max_keycode; ++keycode) {
        bool blank = true;
        for (int level = 0; level < levels && blank; ++level)
            blank = xcb_key_symbols_get_keysym(m_symbols, static_cast<xcb_keycode_t>(keycode), level) ==
                    XCB_NO_SYMBOL;
        if (blank)
            return static_cast<std::uint8_t>(keycode);
    }
    return std::nullopt;
}

std::uint16_t X11Keyboard::significantModifiers() const {
    constexpr std::uint16_t candidates = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                         XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
    // Caps Lock's bit is not among the candidates. With NumLock on Mod2 (0x10), 0xfd becomes 0xed.
    return candidates & static_cast<std::uint16_t>(~m_numLockMask);
}

bool X11Keyboard::isModifierHeld() const {
    XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(m_x11.connection, xcb_query_pointer(m_x11.connection, m_x11.root), nullptr),
        &std::free);
    // The reply's mask also carries pointer buttons and locks, which the AND removes. A failed
    // query counts as nothing held.
    return pointer && (pointer->mask & significantModifiers()) != 0;
}

void X11Keyboard::refresh() {
    // The new keymap must be in place before readModifierMap(), which looks NumLock's keys up in
    // it.
    xcb_key_symbols_free(m_symbols);
    m_symbols = xcb_key_symbols_alloc(m_x11.connection);
    readModifierMap();
}

void X11Keyboard::readModifierMap() {
    // Cleared first, so that a failed request or a keymap without NumLock leaves 0 and not the
    // former bit.
    m_numLockMask = 0;
    // Asked for before the keymap is read, so that both answers come in one round trip.
    const xcb_get_modifier_mapping_cookie_t asked = xcb_get_modifier_mapping(m_x11.connection);
    const QList<std::uint8_t> numLockKeys = keycodesFor(XK_Num_Lock);
    XcbReply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(m_x11.connection, asked, nullptr), &std::free);
    if (!map)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The map has eight rows, from Shift, Lock and Control to Mod5, of perModifier
            // keycodes each. With 4 per row, Mod2 is row 4 and starts at index 16; its bit is 1 <<
            // 4, or 0x10.
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            // Unused places in a row hold 0, which is no key.
            if (keycode != 0 && numLockKeys.contains(keycode))
                m_numLockMask |= static_cast<std::uint16_t>(1U << modifier);
        }
    }
}
