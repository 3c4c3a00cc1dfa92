// How large a window may open: a window larger than the screen shows its edges and its buttons
// off-screen, where nobody can reach them, for instance at a scale factor of 2.
#pragma once

#include <QSize>

class QWidget;

namespace tavlen {

// The part of the window's screen that panels leave free, less an allowance for the window
// manager's title bar and borders, which are not known before the window is first shown.
QSize roomOnScreen(const QWidget& window);

}  // namespace tavlen
