// The stored key code of a key the user pressed in one of our windows, found from the key itself
// rather than from the character it typed: Shift+1 is the "1" key, not "!". The lookup goes through
// the same keysyms the hot-key grabs use, so a recorded key is the key that is then grabbed.
#pragma once

#include <cstdint>
#include <optional>

class QKeyEvent;

// None for every key that is not a letter or a digit.
std::optional<std::uint32_t> storedKeyCodeForPressedKey(const QKeyEvent& event);
