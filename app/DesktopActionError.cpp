#include "app/DesktopActionError.h"

namespace tavlen {

QString desktopActionMessage(DesktopActionError error) {
    switch (error) {
        case DesktopActionError::targetWindowGone:
            return QStringLiteral("The window that held the selection is gone.");
        case DesktopActionError::targetNotActive:
            return QStringLiteral("The window that held the selection could not be brought back.");
        case DesktopActionError::modifiersStillHeld:
            return QStringLiteral("Release the shortcut keys and try again.");
        case DesktopActionError::keystrokesUnavailable:
            return QStringLiteral("This desktop does not let Tavlen Text type into other applications.");
        case DesktopActionError::undoUnavailableInTerminal:
            return QStringLiteral("Undo is not available in a terminal.");
    }
    return {};
}

QString replaceFailureMessage(DesktopActionError error) {
    return desktopActionMessage(error) + QStringLiteral(" The new text is on the clipboard.");
}

}  // namespace tavlen
