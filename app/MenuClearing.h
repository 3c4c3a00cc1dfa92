// Emptying a menu or a menu bar before it is filled again.
#pragma once

#include <QMenu>

namespace tavlen {

// Removes every item and deletes the submenus that clear() leaves behind as children. They go
// later, not at once, because the menu being rebuilt may be the one whose item is being handled.
template <typename MenuOrBar>
void clearWithSubmenus(MenuOrBar& menu) {
    for (QMenu* submenu : menu.template findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        submenu->deleteLater();
    }
    menu.clear();
}

}  // namespace tavlen
