// The system-wide hot keys as the shortcut store drives them. The desktop layer implements it
// (passive key grabs on X11); the store decides what is registered and keeps the failures.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

#include "model/GlobalShortcut.h"
#include "model/ShortcutAction.h"

namespace tavlen {

using ShortcutMap = QHash<ShortcutAction, GlobalShortcut>;

struct HotKeyRegistrationError {
    // The status of a combination that another application or the desktop already holds.
    static constexpr std::int32_t alreadyInUseStatus = -9878;

    ShortcutAction action = ShortcutAction::rewriteSelection;
    // The registration's status code; 0 when it reported success without a usable grab.
    std::int32_t status = 0;
    // Registering the previous shortcut again failed too; the action is left without a hot key.
    bool rollbackFailed = false;

    QString errorDescription() const;

    friend bool operator==(const HotKeyRegistrationError&, const HotKeyRegistrationError&) = default;
};

class HotKeyRegistry {
public:
    virtual ~HotKeyRegistry() = default;

    // Replaces one action's hot key; when the new one fails the previous one is registered again.
    virtual std::optional<HotKeyRegistrationError> update(const GlobalShortcut& shortcut,
                                                          ShortcutAction action) = 0;
    // All or nothing: on the first failure the previous set is registered again.
    virtual std::optional<HotKeyRegistrationError> replaceAll(const ShortcutMap& shortcuts) = 0;
    // Best effort: unregisters everything, then registers each action, collecting the failures.
    virtual QHash<ShortcutAction, HotKeyRegistrationError> registerAll(const ShortcutMap& shortcuts) = 0;
    virtual void unregisterAll() = 0;
};

}  // namespace tavlen
