#pragma once

#include <QString>

// Whether the program can open its windows, asked before Qt is: Qt ends the process with an abort
// when its platform cannot start.
namespace DisplayCheck {

// Empty when the X display can be reached, or when another platform (offscreen) was named on the
// command line and reports its own failures; otherwise why not, in one sentence for the user.
// Unless the command line names a platform, X11 is needed also on a Wayland desktop, whatever
// QT_QPA_PLATFORM asks of Qt's applications there. `platform` and `display` are the command
// line's -platform and -display values, empty when not given.
QString problem(const QString& platform = {}, const QString& display = {});

}  // namespace DisplayCheck
