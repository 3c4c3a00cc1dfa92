#include "ui/settings/ShortcutKeyReader.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace tavlen {
namespace {

using Kind = RecorderKey::Kind;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto super = Qt::MetaModifier;

struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    Kind kind;
    std::uint32_t keyCode = 0;
    std::uint8_t storedModifiers = 0;
    bool autoRepeat = false;
};

TEST(ShortcutKeyReader, KeyTable) {
    const std::vector<KeyCase> cases{
        {"escape cancels", Qt::Key_Escape, {}, Kind::cancel},
        {"return commits", Qt::Key_Return, {}, Kind::commit},
        {"keypad enter commits", Qt::Key_Enter, Qt::KeypadModifier, Kind::commit},
        {"tab moves on", Qt::Key_Tab, {}, Kind::focusNext},
        {"shift+tab moves back", Qt::Key_Backtab, shift, Kind::focusPrevious},
        {"ctrl+alt+k", Qt::Key_K, ctrl | alt, Kind::captured, 40, 3},
        {"all four modifiers", Qt::Key_7, ctrl | alt | shift | super, Kind::captured, 26, 15},
        {"super+k is captured, for validation to refuse", Qt::Key_K, super, Kind::captured, 40, 8},
        {"arrow key", Qt::Key_Left, ctrl | alt, Kind::unsupported},
        {"function key", Qt::Key_F5, {}, Kind::unsupported},
        {"space", Qt::Key_Space, ctrl | alt, Kind::unsupported},
        {"keypad digit", Qt::Key_1, ctrl | alt | Qt::KeypadModifier, Kind::unsupported},
        {"shift alone", Qt::Key_Shift, shift, Kind::ignored},
        {"control alone", Qt::Key_Control, ctrl, Kind::ignored},
        {"super alone", Qt::Key_Super_L, super, Kind::ignored},
        {"altgr alone", Qt::Key_AltGr, {}, Kind::ignored},
        {"caps lock", Qt::Key_CapsLock, {}, Kind::ignored},
        {"auto-repeat", Qt::Key_K, ctrl | alt, Kind::ignored, 0, 0, true},
    };
    for (const KeyCase& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
        const RecorderKey read = readRecorderKey(event);
        EXPECT_EQ(read.kind, c.kind) << c.name;
        EXPECT_EQ(read.shortcut.has_value(), c.kind == Kind::captured) << c.name;
        if (read.shortcut) {
            EXPECT_EQ(read.shortcut->keyCode, c.keyCode) << c.name;
            EXPECT_EQ(read.shortcut->modifiers.rawValue(), c.storedModifiers) << c.name;
            EXPECT_EQ(read.shortcut->key, GlobalShortcut::keyName(c.keyCode)) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavlen
