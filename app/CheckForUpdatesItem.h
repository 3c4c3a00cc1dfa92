// "Check for Updates...", as the tray menu and the window's menu bar both offer it.
#pragma once

#include <QPointer>

class QMenu;

namespace tavlen {

class AppContainer;

// Adds the item to `menu`. It is disabled in a build without a release key, which has no updates
// (its settings page says so), rather than offered and then doing nothing.
void addCheckForUpdates(QMenu& menu, QPointer<AppContainer> container);

}  // namespace tavlen
