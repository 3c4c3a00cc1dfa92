// What every button of the kit does for keyboard users: it is a stop of the Tab key (only of the
// Tab key: a click leaves the focus where the user was typing) and Return or Enter runs it as
// Space does.
#pragma once

class QAbstractButton;
class QKeyEvent;

namespace tavlen::KeyboardButton {

void makeTabStop(QAbstractButton& button);

// Clicks the button for Return or Enter without other modifiers; true when the key was taken.
// Combinations such as Ctrl+Return stay with the view around the button.
bool runOnReturn(QAbstractButton& button, const QKeyEvent& event);

}  // namespace tavlen::KeyboardButton
