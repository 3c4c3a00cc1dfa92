/*
 * Adds an update item whose enabled state is fixed when it is added, while the container is looked
 * up again on each trigger.
 */
#include "app/CheckForUpdatesItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "app/AppContainer.h"
#include "app/UpdateService.h"

namespace tavlen {

void addCheckForUpdates(QMenu& menu, QPointer<AppContainer> container) {
    QAction* item =
        menu.addAction(QCoreApplication::translate("tavlen::CheckForUpdatesItem", "Check for Updates..."));
    // A null container also leaves the item disabled.
    item->setEnabled(container && container->updateService().isEnabled());
    QObject::connect(item, &QAction::triggered, item, [container] {
        if (container) {
            container->updateService().checkForUpdates();
        }
    });
}

}  // namespace tavlen
