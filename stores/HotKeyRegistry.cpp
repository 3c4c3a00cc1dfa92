/*
 * Turns a failed hot key registration into the sentence shown to the user.
 */
#include "stores/HotKeyRegistry.h"

#include <QCoreApplication>

namespace tavlen {

QString HotKeyRegistrationError::errorDescription() const {
    // Tested before the status: with rollbackFailed set, even alreadyInUseStatus gives this text,
    // since the action has lost its previous shortcut as well.
    if (rollbackFailed) {
        return QStringLiteral(
            "The shortcut could not be registered, and the previous shortcut could not be restored. Choose "
            "another shortcut.");
    }
    if (status == alreadyInUseStatus) {
        return QCoreApplication::translate(
            "tavlen::HotKeyRegistry", "That shortcut is already being used by the desktop or another app.");
    }
    return QCoreApplication::translate("tavlen::HotKeyRegistry",
                                       "The shortcut could not be registered (error %1).")
        .arg(status);
}

}  // namespace tavlen
