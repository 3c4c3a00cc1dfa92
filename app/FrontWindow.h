// Bringing one of the program's windows to the front, as starting the program again or a sign-in
// link does.
#pragma once

class QWidget;

namespace tavlen {

// Shows `window` (restored if minimised) above the others, with the keyboard focus. The focus goes
// to the dialog it holds up, the set-up sheet or a question, when one shows: focus left on the
// window behind would take Return, Escape and Tab from the dialog, and a first-run sheet has no
// Close button to get back to it with.
void bringToFront(QWidget& window);

// The same, but the keyboard stays where it is: with a floating panel that takes the user's keys,
// which would otherwise go to the window and leave the panel deaf.
void bringForwardLeavingTheKeyboard(QWidget& window);

}  // namespace tavlen
