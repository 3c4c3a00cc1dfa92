#include "platform/PressedKey.h"

#include "platform/KeyCodeTable.h"
#include "platform/X11Keyboard.h"

#include <QKeyEvent>

std::optional<std::uint32_t> storedKeyCodeForPressedKey(const QKeyEvent& event) {
    const auto x11 = X11Connection::fromQt();
    const quint32 keycode = event.nativeScanCode();
    if (x11 && keycode > 0 && keycode <= 0xff) {
        const X11Keyboard keyboard(*x11);
        return storedKeyCodeForKeysym(keyboard.unshiftedKeysym(static_cast<std::uint8_t>(keycode)));
    }
    // Without X (offscreen, synthetic events) Qt's key of a letter or digit is its keysym.
    const int key = event.key();
    const bool letterOrDigit =
        (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    return letterOrDigit ? storedKeyCodeForKeysym(static_cast<std::uint32_t>(key)) : std::nullopt;
}
