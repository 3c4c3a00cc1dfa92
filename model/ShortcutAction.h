#pragma once

#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

namespace tavlen {

// What a global shortcut does. The declared order is significant: hot keys are numbered, listed and
// checked for duplicates in this order.
enum class ShortcutAction { rewriteSelection, quickRewrite };

inline constexpr std::array<ShortcutAction, 2> allShortcutActions{ShortcutAction::rewriteSelection,
                                                                  ShortcutAction::quickRewrite};

// The stored name of an action ("rewriteSelection", "quickRewrite").
QString shortcutActionRawValue(ShortcutAction action);
std::optional<ShortcutAction> shortcutActionFromRawValue(const QString& rawValue);

// The action's label in settings and in the shortcut recorder.
QString shortcutActionTitle(ShortcutAction action);

inline size_t qHash(ShortcutAction action, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(action), seed);
}

}  // namespace tavlen
