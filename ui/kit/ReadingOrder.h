// Tab and Shift+Tab in the order a reader meets the controls of a window: through its layouts from
// the first item to the last, into each widget's own layout, and through a widget's children where
// no layout places them (the content of a scroll area, the panes of a splitter). Qt's own focus
// chain follows the order in which widgets joined the window, so a part built again later (a
// page, a card's rows) would be reached last. Windows whose content changes route their
// focusNextPrevChild here.
#pragma once

#include <QList>

class QWidget;

namespace tavlen::ReadingOrder {

// The visible, enabled widgets under `window` that Tab stops at, in reading order.
QList<QWidget*> tabStops(QWidget& window);

// Moves the focus to the tab stop after (or before) the focused one, wrapping round, and scrolls
// it into view. False when the window has no tab stop.
bool moveFocus(QWidget& window, bool next);

}  // namespace tavlen::ReadingOrder
