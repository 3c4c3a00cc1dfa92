// What a key press in the shortcut recorder means. Checked in this order: Escape cancels, Return
// or keypad Enter commits, Tab and Shift+Tab move focus, a letter or digit with its modifiers is
// captured, and any other key is unsupported. Modifier keys pressed alone and auto-repeats mean
// nothing, so holding Ctrl before the letter never wipes what was captured.
#pragma once

#include "model/GlobalShortcut.h"

#include <optional>

class QKeyEvent;

namespace tavlen {

struct RecorderKey {
    enum class Kind { ignored, cancel, commit, focusNext, focusPrevious, unsupported, captured };

    Kind kind = Kind::ignored;
    std::optional<GlobalShortcut> shortcut;  // set for captured
};

RecorderKey readRecorderKey(const QKeyEvent& event);

}  // namespace tavlen
