#pragma once

#include <QString>

namespace tavlen {

// What a window's WM_CLASS (instance or class part, any case) says about the keys it may be sent.
// A terminal reads Ctrl+C as an interrupt and Ctrl+Z as "suspend" for the program it runs, so it
// never gets those, nor an undo keystroke, nor any chord it would turn into a control character.
enum class TerminalKind {
    notATerminal,
    // Copies with Ctrl+Shift+C and pastes the clipboard with Ctrl+Shift+V.
    clipboardChords,
    // Has no copy chord: xterm passes Ctrl+Shift+C on as ^C (SIGINT), rxvt types it as ^L; its
    // selection is the primary selection, which Shift+Insert pastes. So is a terminal known only by
    // the desktop's generic name, which might be any.
    primarySelection,
};

TerminalKind terminalKind(const QString& instance, const QString& windowClass);

}  // namespace tavlen
