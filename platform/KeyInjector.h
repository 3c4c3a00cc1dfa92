#pragma once

#include "platform/X11Connection.h"

class X11Keyboard;

#include <QList>
#include <cstdint>
#include <optional>

// Synthesised key strokes through the XTest extension. They reach the window that has the
// keyboard focus, exactly as typed keys would.
class KeyInjector {
public:
    KeyInjector();

    // Whether the X server offers XTest; without it no keystroke can be sent.
    bool isAvailable() const { return m_available; }

    // Presses the modifier keys in order, taps the key and releases the modifiers in reverse
    // order. All events are queued and flushed together, so the event loop cannot run in between.
    // False, with nothing sent, when XTest is missing or a keysym has no key in the keymap.
    bool sendChord(const X11Keyboard& keyboard, const QList<std::uint32_t>& modifierKeysyms,
                   std::uint32_t keysym) const;

    // Taps a key that produces nothing, for a window that takes the next key it gets for something
    // else than what it types. False, with nothing sent, when the keymap has no such key.
    bool tapBlankKey(const X11Keyboard& keyboard) const;

private:
    void fake(std::uint8_t type, std::uint8_t keycode) const;

    std::optional<X11Connection> m_x11;
    bool m_available = false;
};
