#pragma once

#include <QString>

namespace tavlen {

// Whether a window's WM_CLASS (instance or class part, any case) names a terminal emulator.
// Terminals copy with Ctrl+Shift+C, paste with Ctrl+Shift+V and read Ctrl+Z as "suspend", so they
// get other keys than editors and never an undo keystroke.
bool isTerminalWindowClass(const QString& instance, const QString& windowClass);

}  // namespace tavlen
