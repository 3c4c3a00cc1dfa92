/*
 * Turns the reason a paste or undo was not sent into a sentence for the user. The replace variant
 * builds on the general one, so a new reason needs its text in one place.
 */
#include "app/DesktopActionError.h"

#include <QCoreApplication>

namespace tavlen {

QString desktopActionMessage(DesktopActionError error) {
    switch (error) {
        case DesktopActionError::targetWindowGone:
            return QCoreApplication::translate("tavlen::DesktopActionError",
                                               "The window that held the selection is gone.");
        case DesktopActionError::targetNotActive:
            return QCoreApplication::translate(
                "tavlen::DesktopActionError",
                "The window that held the selection could not be brought back.");
        case DesktopActionError::modifiersStillHeld:
            return QCoreApplication::translate("tavlen::DesktopActionError",
                                               "Release the shortcut keys and try again.");
        case DesktopActionError::keystrokesUnavailable:
            return QCoreApplication::translate(
                "tavlen::DesktopActionError",
                "This desktop does not let Tavlen Text type into other applications.");
        case DesktopActionError::undoUnavailableInTerminal:
            return QCoreApplication::translate("tavlen::DesktopActionError",
                                               "Undo is not available in a terminal.");
    }
    // Reached just for a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when a new enumerator lacks a case.
    return {};
}

// Call it once the new text really is on the clipboard, since nothing here checks that.
QString replaceFailureMessage(DesktopActionError error) {
    return desktopActionMessage(error) + QStringLiteral(" The new text is on the clipboard.");
}

}  // namespace tavlen
