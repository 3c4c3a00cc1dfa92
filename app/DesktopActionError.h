#pragma once

#include <QString>

namespace tavlen {

// Why a paste or an undo was not sent. Keys are only ever typed into the window that held the
// selection, so each of these leaves the other windows untouched.
enum class DesktopActionError {
    targetWindowGone,           // the window closed, or none was recorded
    targetNotActive,            // the window manager did not bring it back in time
    modifiersStillHeld,         // the user kept holding a modifier key
    keystrokesUnavailable,      // the X server offers no key injection
    undoUnavailableInTerminal,  // terminals take no undo keystroke
};

QString desktopActionMessage(DesktopActionError error);

// The message for a replace that was not pasted: the reason, and where the new text is instead.
QString replaceFailureMessage(DesktopActionError error);

}  // namespace tavlen
