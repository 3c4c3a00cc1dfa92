/*
 * Turns a map of shortcuts into X key grabs and runs an action's handler when the grabber reports
 * its id. Every registration passes through registerOne and every release through unregisterOne,
 * which keep the active map in step with the grabs. update and replaceAll go back to the previous
 * shortcuts on a failure, while registerShortcuts and registerAll keep what succeeded and return
 * the failures. Handlers are stored apart from the shortcuts, so changing a shortcut leaves them
 * in place.
 */
#include "app/HotKeyService.h"

#include "platform/HotKeyGrabber.h"
#include "platform/KeyCodeTable.h"

namespace tavlen {

namespace {

// Codes for outcomes that X itself does not number.
constexpr std::int32_t unsupportedKeyStatus = -1;
// Negative, so that it cannot be mistaken for an X error code.
constexpr std::int32_t keyNotOnKeyboardStatus = -2;
constexpr std::int32_t noDisplayStatus = -3;

// runHandler finds the action by comparing against this same function, so grabbing, releasing and
// dispatching agree on the id. An action with the value 0 gets id 1.
int grabIdFor(ShortcutAction action) {
    return static_cast<int>(action) + 1;
}

// The in-use status for a combination another client holds, the X error code for other X errors,
// and the codes above for the rest.
std::int32_t registrationStatus(const HotKeyGrabResult& result) {
    switch (result.status) {
        case HotKeyGrabStatus::grabbed:
            return 0;
        case HotKeyGrabStatus::alreadyInUse:
            return HotKeyRegistrationError::alreadyInUseStatus;
        case HotKeyGrabStatus::keyNotOnKeyboard:
            return keyNotOnKeyboardStatus;
        case HotKeyGrabStatus::noDisplay:
            return noDisplayStatus;
        case HotKeyGrabStatus::failed:
            break;
    }
    return result.xErrorCode;
}

}  // namespace

HotKeyService::HotKeyService(QObject* parent) : QObject(parent), m_grabber(new HotKeyGrabber(this)) {
    connect(m_grabber, &HotKeyGrabber::activated, this, &HotKeyService::runHandler);
}

HotKeyService::~HotKeyService() = default;

QHash<ShortcutAction, HotKeyRegistrationError> HotKeyService::registerShortcuts(const ShortcutMap& shortcuts,
                                                                                Handler onRewriteSelection,
                                                                                Handler onQuickRewrite) {
    // The handlers are in place before the first grab, so a press has something to run as soon as
    // its key is held.
    m_handlers = {{ShortcutAction::rewriteSelection, std::move(onRewriteSelection)},
                  {ShortcutAction::quickRewrite, std::move(onQuickRewrite)}};
    return registerEach(shortcuts);
}

std::optional<HotKeyRegistrationError> HotKeyService::update(const GlobalShortcut& shortcut,
                                                             ShortcutAction action) {
    // Copied now, because unregisterOne removes the entry from the active map.
    const std::optional<GlobalShortcut> previous =
        m_activeShortcuts.contains(action) ? std::optional(m_activeShortcuts.value(action)) : std::nullopt;
    // The old grab goes first, since both shortcuts use the action's single grab id.
    unregisterOne(action);
    std::optional<HotKeyRegistrationError> failure = registerOne(action, shortcut);
    // Say the action moves from A to B and B is taken: A is grabbed again and rollbackFailed stays
    // false. If A cannot be had either, it becomes true and the action is left without a hot key.
    // With no previous shortcut there is nothing to restore and it stays false.
    if (failure && previous)
        failure->rollbackFailed = registerOne(action, *previous).has_value();
    return failure;
}

std::optional<HotKeyRegistrationError> HotKeyService::replaceAll(const ShortcutMap& shortcuts) {
    const ShortcutMap previous = m_activeShortcuts;
    // All grabs are released before the first new one, so two actions can swap shortcuts;
    // otherwise the first would ask for a combination the second still holds.
    unregisterAll();
    for (const ShortcutAction action : allShortcutActions) {
        if (!shortcuts.contains(action))
            continue;
        std::optional<HotKeyRegistrationError> failure = registerOne(action, shortcuts.value(action));
        if (!failure)
            continue;
        // Drops the new shortcuts that were registered before the failing one, so that the old set
        // can return as a whole.
        unregisterAll();
        bool rollbackFailed = false;
        for (const ShortcutAction restored : allShortcutActions) {
            // A shortcut that cannot be restored does not stop the others from being tried; one
            // such failure is enough to set the flag.
            if (previous.contains(restored) && registerOne(restored, previous.value(restored)))
                rollbackFailed = true;
        }
        failure->rollbackFailed = rollbackFailed;
        return failure;
    }
    return std::nullopt;
}

QHash<ShortcutAction, HotKeyRegistrationError> HotKeyService::registerAll(const ShortcutMap& shortcuts) {
    unregisterAll();
    return registerEach(shortcuts);
}

void HotKeyService::unregisterAll() {
    for (const ShortcutAction action : allShortcutActions)
        unregisterOne(action);
}

QHash<ShortcutAction, HotKeyRegistrationError> HotKeyService::registerEach(const ShortcutMap& shortcuts) {
    QHash<ShortcutAction, HotKeyRegistrationError> failures;
    for (const ShortcutAction action : allShortcutActions) {
        if (!shortcuts.contains(action))
            continue;
        if (auto failure = registerOne(action, shortcuts.value(action)))
            failures.insert(action, *failure);
    }
    return failures;
}

std::optional<HotKeyRegistrationError> HotKeyService::registerOne(ShortcutAction action,
                                                                  const GlobalShortcut& shortcut) {
    // A stored key code without a keysym is reported without asking the X server.
    const std::optional<std::uint32_t> keysym = keysymForStoredKeyCode(shortcut.keyCode);
    if (!keysym)
        return HotKeyRegistrationError{action, unsupportedKeyStatus, false};
    const HotKeyChord chord{*keysym, xModifierMaskForStoredModifiers(shortcut.modifiers.rawValue())};
    const HotKeyGrabResult result = m_grabber->grab(grabIdFor(action), chord);
    if (result.status != HotKeyGrabStatus::grabbed)
        return HotKeyRegistrationError{action, registrationStatus(result), false};
    // Recorded only once the grab is held; a failed attempt leaves the map without the action.
    m_activeShortcuts.insert(action, shortcut);
    return std::nullopt;
}

void HotKeyService::unregisterOne(ShortcutAction action) {
    m_grabber->ungrab(grabIdFor(action));
    m_activeShortcuts.remove(action);
}

void HotKeyService::runHandler(int id) {
    for (const ShortcutAction action : allShortcutActions) {
        if (grabIdFor(action) != id)
            continue;
        // The handler is copied out of the map, so it stays alive while it runs even if it
        // installs new handlers. An action without a handler yields an empty function, which is
        // not called.
        if (const Handler handler = m_handlers.value(action))
            handler();
    }
}

}  // namespace tavlen
