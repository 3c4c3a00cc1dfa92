// A hot-key registry for logic tests: registers combinations in memory and logs its calls.
#pragma once

#include <QHash>
#include <QStringList>

#include "stores/HotKeyRegistry.h"

namespace tavlen {

// Registers combinations in memory; `taken` ones fail as if another application held them.
class RecordingHotKeys : public HotKeyRegistry {
public:
    std::optional<HotKeyRegistrationError> update(const GlobalShortcut& shortcut,
                                                  ShortcutAction action) override {
        // The call is logged before the outcome is known, so a refused attempt shows up in `calls`
        // too.
        calls.append(QStringLiteral("update"));
        // Matching is by display text, so `taken` must spell a combination just as displayString()
        // does. A refusal returns before the insert, and the action keeps the shortcut it had.
        if (taken.contains(shortcut.displayString())) {
            return HotKeyRegistrationError{action, HotKeyRegistrationError::alreadyInUseStatus, false};
        }
        registered.insert(action, shortcut);
        return std::nullopt;
    }
    std::optional<HotKeyRegistrationError> replaceAll(const ShortcutMap& shortcuts) override {
        calls.append(QStringLiteral("replaceAll"));
        // The whole map is checked before `registered` changes, so one taken combination leaves
        // the earlier set in place. The first taken one in this order is the one reported.
        for (ShortcutAction action : allShortcutActions) {
            if (taken.contains(shortcuts.value(action).displayString())) {
                return HotKeyRegistrationError{action, -1, false};
            }
        }
        registered = shortcuts;
        return std::nullopt;
    }
    QHash<ShortcutAction, HotKeyRegistrationError> registerAll(const ShortcutMap& shortcuts) override {
        calls.append(QStringLiteral("registerAll"));
        QHash<ShortcutAction, HotKeyRegistrationError> failures;
        // The old set goes first and each shortcut is then judged alone, unlike replaceAll(): of
        // two shortcuts with one taken, one ends up in `registered` and the other in the returned
        // failures.
        registered.clear();
        for (auto it = shortcuts.cbegin(); it != shortcuts.cend(); ++it) {
            if (taken.contains(it->displayString())) {
                failures.insert(it.key(), HotKeyRegistrationError{it.key(), 7, false});
            } else {
                registered.insert(it.key(), *it);
            }
        }
        return failures;
    }
    void unregisterAll() override {
        calls.append(QStringLiteral("unregisterAll"));
        registered.clear();
    }

    QStringList taken;
    QStringList calls;
    ShortcutMap registered;
};

}  // namespace tavlen
