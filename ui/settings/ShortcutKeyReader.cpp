/*
 * Turns one Qt key event into its meaning for the recorder through a chain of early returns, so
 * the order of the tests decides the result. A key that passes them all is looked up as a stored
 * key code and then as a key name, and becomes a shortcut only when both lookups succeed. No state
 * is kept between presses, and whether the modifiers suffice is not judged here.
 */
#include "ui/settings/ShortcutKeyReader.h"

#include "platform/PressedKey.h"

#include <QKeyEvent>

namespace tavlen {

namespace {

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
    }
}

// Keypad, group-switch and other flags are not part of a shortcut.
GlobalShortcutModifiers storedModifiers(Qt::KeyboardModifiers modifiers) {
    GlobalShortcutModifiers stored;
    if (modifiers & Qt::ControlModifier)
        stored.insert(GlobalShortcutModifiers::control);
    if (modifiers & Qt::AltModifier)
        stored.insert(GlobalShortcutModifiers::option);
    if (modifiers & Qt::ShiftModifier)
        stored.insert(GlobalShortcutModifiers::shift);
    if (modifiers & Qt::MetaModifier)
        stored.insert(GlobalShortcutModifiers::command);
    return stored;
}

}  // namespace

RecorderKey readRecorderKey(const QKeyEvent& event) {
    using Kind = RecorderKey::Kind;
    const int key = event.key();
    // Tested first, so the repeats of a held Escape or Return are dropped too.
    if (event.isAutoRepeat() || isModifierKey(key))
        return {Kind::ignored, std::nullopt};
    if (key == Qt::Key_Escape)
        return {Kind::cancel, std::nullopt};
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return {Kind::commit, std::nullopt};
    // Shift+Tab may arrive as Backtab or as Tab with Shift; the bare Tab test below would send the
    // second form forward.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && event.modifiers() & Qt::ShiftModifier))
        return {Kind::focusPrevious, std::nullopt};
    if (key == Qt::Key_Tab)
        return {Kind::focusNext, std::nullopt};
    // Keypad digits are other keys than the digits a hot key grabs.
    const auto keyCode =
        event.modifiers() & Qt::KeypadModifier ? std::nullopt : storedKeyCodeForPressedKey(event);
    const auto name = keyCode ? GlobalShortcut::keyName(*keyCode) : std::nullopt;
    // A key code without a name ends here as well, so both optionals hold a value when
    // dereferenced below.
    if (!name)
        return {Kind::unsupported, std::nullopt};
    return {Kind::captured, GlobalShortcut{*keyCode, *name, storedModifiers(event.modifiers())}};
}

}  // namespace tavlen
