/*
 * Converts shortcut actions to their stored names and labels, and finds an action again by
 * comparing a name with the stored name of each listed action.
 */
#include "model/ShortcutAction.h"

namespace tavlen {

QString shortcutActionRawValue(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::rewriteSelection:
            return QStringLiteral("rewriteSelection");
        case ShortcutAction::quickRewrite:
            return QStringLiteral("quickRewrite");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<ShortcutAction> shortcutActionFromRawValue(const QString& rawValue) {
    // Searching through the forward mapping keeps both directions in step; an action missing from
    // allShortcutActions would never be found.
    for (ShortcutAction action : allShortcutActions) {
        if (shortcutActionRawValue(action) == rawValue) {
            return action;
        }
    }
    return std::nullopt;
}

QString shortcutActionTitle(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::rewriteSelection:
            return QStringLiteral("Rewrite selection");
        case ShortcutAction::quickRewrite:
            return QStringLiteral("Quick rewrite");
    }
    return {};
}

}  // namespace tavlen
