// A message box's row of buttons as a screen reader meets it.
#pragma once

class QMessageBox;

namespace tavlen {

// Qt makes the row the focus proxy of its first button, so while that button has the keyboard
// focus the unnamed row says it has it too, and Tab seems to land on an unnamed panel. Called once
// the buttons are in: the row lets go; the buttons keep the focus, Tab and Return as before.
void keepFocusOnTheButtons(QMessageBox& box);

}  // namespace tavlen
