/*
 * Translates stored key codes to X keysyms and back through a single table, and stored modifier
 * bits to an X modifier mask. Codes and keysyms without a counterpart give no value.
 */
#include "platform/KeyCodeTable.h"

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <array>

namespace {

// Index = stored key code; 0 marks a code that names no key.
constexpr std::array<std::uint32_t, 47> keysymsByStoredCode{
    XK_a, XK_s, XK_d, XK_f, XK_h, XK_g, XK_z, XK_x, XK_c, XK_v, 0,    XK_b, XK_q, XK_w, XK_e, XK_r,
    XK_y, XK_t, XK_1, XK_2, XK_3, XK_4, XK_6, XK_5, 0,    XK_9, XK_7, 0,    XK_8, XK_0, 0,    XK_o,
    XK_u, 0,    XK_i, XK_p, 0,    XK_l, XK_j, 0,    XK_k, 0,    0,    0,    0,    XK_n, XK_m,
};

}  // namespace

std::optional<std::uint32_t> keysymForStoredKeyCode(std::uint32_t keyCode) {
    if (keyCode >= keysymsByStoredCode.size() || keysymsByStoredCode[keyCode] == 0)
        return std::nullopt;
    return keysymsByStoredCode[keyCode];
}

std::optional<std::uint32_t> storedKeyCodeForKeysym(std::uint32_t keysym) {
    // Capitals are folded to the lower-case keysyms of the table: XK_A becomes XK_a and yields
    // code 0, a valid result distinct from none.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    for (std::uint32_t code = 0; code < keysymsByStoredCode.size(); ++code) {
        // Without the zero test, keysym 0 would match the first gap, code 10.
        if (keysymsByStoredCode[code] != 0 && keysymsByStoredCode[code] == keysym)
            return code;
    }
    return std::nullopt;
}

std::uint16_t xModifierMaskForStoredModifiers(std::uint8_t modifiers) {
    // Bits above 8 are ignored; 6, for example, gives Mod1 and Shift, 8 | 1 = 9.
    std::uint16_t mask = 0;
    if (modifiers & 1)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & 2)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & 4)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & 8)
        mask |= XCB_MOD_MASK_4;
    return mask;
}
