#pragma once

#include "platform/X11Connection.h"

#include <QList>
#include <cstdint>
#include <optional>

struct _XCBKeySymbols;

// The keyboard as the X server sees it now: which keycodes carry a keysym, which modifier bit
// NumLock sits on, and whether the user is holding a modifier. Build one per use, or call
// refresh() after the server announced a keymap change.
class X11Keyboard {
public:
    explicit X11Keyboard(X11Connection x11);
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    QList<std::uint8_t> keycodesFor(std::uint32_t keysym) const;
    // The keysym the key produces without modifiers, whatever modifiers are held; 0 for none.
    std::uint32_t unshiftedKeysym(std::uint8_t keycode) const;
    // A key that produces nothing at any level: pressing it types nothing and runs no shortcut.
    std::optional<std::uint8_t> keycodeWithoutSymbol() const;

    // The real modifier bit of NumLock (Mod2 on most keyboards, but it is whatever the modifier map
    // says); 0 when no key carries NumLock.
    std::uint16_t numLockMask() const { return m_numLockMask; }

    // Modifier bits that decide a shortcut: Shift, Control and Mod1 to Mod5 without NumLock.
    std::uint16_t significantModifiers() const;

    // True while the user holds any significant modifier.
    bool isModifierHeld() const;

    void refresh();

private:
    void readModifierMap();

    X11Connection m_x11;
    _XCBKeySymbols* m_symbols = nullptr;
    std::uint16_t m_numLockMask = 0;
};
