// Emptying a layout that is rebuilt when the state it shows changes.
#pragma once

class QLayout;

namespace tavlen {

// Takes every item out of the layout. Widgets leave the window at once and are deleted later, so
// a button whose click caused the rebuild outlives its own signal.
void removeLayoutContents(QLayout& layout);

}  // namespace tavlen
