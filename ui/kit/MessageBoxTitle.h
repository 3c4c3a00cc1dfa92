// The window manager draws a message box's title in a title bar no wider than the box, and a box
// sized to a short message cuts a longer title off.
#pragma once

class QMessageBox;

namespace tavlen {

// Widens `box` so that its whole title fits the title bar beside the bar's own buttons. Call it
// once the box has its title and texts.
void fitTitle(QMessageBox& box);

}  // namespace tavlen
