#pragma once

#include <cstdint>
#include <optional>

// Shortcuts are stored with the key-code table of the stored format (an ANSI layout's virtual key
// codes for letters and digits) and a modifier bit set (control 1, option 2, shift 4, command 8).
// These functions translate them for X: the key to its keysym, the modifiers to X's mask.

// The lowercase letter or digit keysym of a stored key code; none for codes that name no key.
std::optional<std::uint32_t> keysymForStoredKeyCode(std::uint32_t keyCode);

// The stored key code of a letter or digit keysym (either case); none for every other keysym.
std::optional<std::uint32_t> storedKeyCodeForKeysym(std::uint32_t keysym);

// control -> Control, option -> Alt (Mod1), shift -> Shift, command -> Super (Mod4).
std::uint16_t xModifierMaskForStoredModifiers(std::uint8_t modifiers);
