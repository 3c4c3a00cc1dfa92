/*
 * Turns made-up key presses into recorder decisions with readRecorderKey() and compares them with
 * a table. A press may cancel, commit, move the focus, be ignored, be refused as unsupported or be
 * captured as a shortcut. Only captured rows name a key code and modifiers to expect. Checks print
 * the row's name and let the remaining rows run, and no window is needed.
 */
#include "ui/settings/ShortcutKeyReader.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace tavlen {
namespace {

using RecorderKind = RecorderKey::Kind;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto super = Qt::MetaModifier;

struct RecorderKeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    RecorderKind kind;
    std::uint32_t keyCode = 0;
    // A sum of bits: Ctrl and Alt together are 3 and Super is 8, so the 15 of all four leaves 4
    // for Shift.
    std::uint8_t storedModifiers = 0;
    bool autoRepeat = false;
};

TEST(ShortcutKeyReader, KeyTable) {
    const std::vector<RecorderKeyCase> cases{
        {"escape cancels", Qt::Key_Escape, {}, RecorderKind::cancel},
        {"return commits", Qt::Key_Return, {}, RecorderKind::commit},
        {"keypad enter commits", Qt::Key_Enter, Qt::KeypadModifier, RecorderKind::commit},
        {"tab moves on", Qt::Key_Tab, {}, RecorderKind::focusNext},
        {"shift+tab moves back", Qt::Key_Backtab, shift, RecorderKind::focusPrevious},
        {"ctrl+alt+k", Qt::Key_K, ctrl | alt, RecorderKind::captured, 40, 3},
        {"all four modifiers", Qt::Key_7, ctrl | alt | shift | super, RecorderKind::captured, 26, 15},
        {"super+k is captured, for validation to refuse", Qt::Key_K, super, RecorderKind::captured, 40, 8},
        {"arrow key", Qt::Key_Left, ctrl | alt, RecorderKind::unsupported},
        {"function key", Qt::Key_F5, {}, RecorderKind::unsupported},
        {"space", Qt::Key_Space, ctrl | alt, RecorderKind::unsupported},
        {"keypad digit", Qt::Key_1, ctrl | alt | Qt::KeypadModifier, RecorderKind::unsupported},
        {"shift alone", Qt::Key_Shift, shift, RecorderKind::ignored},
        {"control alone", Qt::Key_Control, ctrl, RecorderKind::ignored},
        {"super alone", Qt::Key_Super_L, super, RecorderKind::ignored},
        {"altgr alone", Qt::Key_AltGr, {}, RecorderKind::ignored},
        {"caps lock", Qt::Key_CapsLock, {}, RecorderKind::ignored},
        {"auto-repeat", Qt::Key_K, ctrl | alt, RecorderKind::ignored, 0, 0, true},
    };
    for (const RecorderKeyCase& c : cases) {
        // The event carries no text, so the reader has to decide from the key, the modifiers and
        // the repeat flag.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
        const RecorderKey read = readRecorderKey(event);
        EXPECT_EQ(read.kind, c.kind) << c.name;
        // Works in both directions: a captured key must bring a shortcut, and any other kind must
        // not.
        EXPECT_EQ(read.shortcut.has_value(), c.kind == RecorderKind::captured) << c.name;
        if (read.shortcut) {
            EXPECT_EQ(read.shortcut->keyCode, c.keyCode) << c.name;
            EXPECT_EQ(read.shortcut->modifiers.rawValue(), c.storedModifiers) << c.name;
            // The stored name has to agree with the one derived from the key code, so the two
            // cannot drift apart.
            EXPECT_EQ(read.shortcut->key, GlobalShortcut::keyName(c.keyCode)) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavlen
