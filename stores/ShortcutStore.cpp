/*
 * Holds the shortcut of each action and keeps three things in step: the map in memory, the hot
 * keys in the registry and the JSON in the settings. A change goes to the registry first, and only
 * its success updates the map, clears errors and persists. Failures are kept per action in
 * registrationErrors_ for display. Recording a new shortcut is bracketed by beginRecording() and
 * endRecording(), which take the hot keys down and put them up again.
 */
#include "stores/ShortcutStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace tavlen {

QString ShortcutUpdateError::errorDescription() const {
    return kind_ == Kind::validation ? shortcutValidationMessage(validationError_) : registrationMessage_;
}

// Only loads the map; no hot key is registered here.
ShortcutStore::ShortcutStore(HotKeyRegistry& hotKeys, QSettings& settings, QObject* parent)
    : QObject(parent),
      hotKeys_(hotKeys),
      settings_(settings),
      shortcuts_(loadStored(settings).value_or(defaultShortcuts())) {}

const ShortcutMap& ShortcutStore::defaultShortcuts() {
    static const ShortcutMap defaults{
        {ShortcutAction::rewriteSelection,
         GlobalShortcut{
             15, QStringLiteral("R"),
             GlobalShortcutModifiers(GlobalShortcutModifiers::control | GlobalShortcutModifiers::option)}},
        {ShortcutAction::quickRewrite,
         GlobalShortcut{
             15, QStringLiteral("R"),
             GlobalShortcutModifiers(GlobalShortcutModifiers::control | GlobalShortcutModifiers::option |
                                     GlobalShortcutModifiers::shift)}},
    };
    return defaults;
}

// A missing, undecodable or invalid stored pair quietly gives the defaults; it stays stored until
// the next change replaces it.
std::optional<ShortcutMap> ShortcutStore::loadStored(const QSettings& settings) {
    const QVariant stored = settings.value(QLatin1String(settingsKey));
    if (!stored.isValid()) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
    if (!document.isObject()) {
        return std::nullopt;
    }
    ShortcutMap loaded;
    for (ShortcutAction action : allShortcutActions) {
        const QJsonValue value = document.object().value(shortcutActionRawValue(action));
        const std::optional<GlobalShortcut> shortcut =
            value.isObject() ? GlobalShortcut::fromJson(value.toObject()) : std::nullopt;
        // validate() returns an error when there is one, so a value here means the shortcut is
        // invalid. One bad or missing action rejects the whole pair, so a stored shortcut is never
        // mixed with a default that might equal it.
        if (!shortcut || shortcut->validate()) {
            return std::nullopt;
        }
        loaded.insert(action, *shortcut);
    }
    // Two actions on one combination are refused here as in updateShortcut(), since a single key
    // press could not tell them apart.
    if (loaded.value(ShortcutAction::rewriteSelection) == loaded.value(ShortcutAction::quickRewrite)) {
        return std::nullopt;
    }
    return loaded;
}

GlobalShortcut ShortcutStore::shortcut(ShortcutAction action) const {
    return shortcuts_.value(action, defaultShortcuts().value(action));
}

std::optional<ShortcutUpdateError> ShortcutStore::updateShortcut(const GlobalShortcut& shortcut,
                                                                 ShortcutAction action) {
    if (const std::optional<ShortcutValidationError> invalid = shortcut.validate()) {
        return ShortcutUpdateError::validation(*invalid);
    }
    // The action's own entry is skipped, so setting its current shortcut again is allowed and
    // registers it anew, which can clear an earlier failure.
    for (ShortcutAction other : allShortcutActions) {
        if (other != action && this->shortcut(other) == shortcut) {
            return ShortcutUpdateError::validation(ShortcutValidationError::duplicate);
        }
    }
    // On failure the map and the settings keep the previous shortcut, matching the registry, which
    // tries to register that one again.
    if (const std::optional<HotKeyRegistrationError> failure = hotKeys_.update(shortcut, action)) {
        ShortcutRegistrationErrors errors = registrationErrors_;
        errors.insert(action, failure->errorDescription());
        setRegistrationErrors(errors);
        return ShortcutUpdateError::registration(failure->errorDescription());
    }
    ShortcutMap updated = shortcuts_;
    updated.insert(action, shortcut);
    setShortcuts(updated);
    ShortcutRegistrationErrors errors = registrationErrors_;
    // Only this action's error is cleared; a failure of the other action still stands.
    errors.remove(action);
    setRegistrationErrors(errors);
    persist();
    return std::nullopt;
}

std::optional<ShortcutUpdateError> ShortcutStore::resetToDefaults() {
    if (const std::optional<HotKeyRegistrationError> failure = hotKeys_.replaceAll(defaultShortcuts())) {
        ShortcutRegistrationErrors errors = registrationErrors_;
        // The set is replaced as a whole, so the failure itself names the action that its message
        // belongs to.
        errors.insert(failure->action, failure->errorDescription());
        setRegistrationErrors(errors);
        return ShortcutUpdateError::registration(failure->errorDescription());
    }
    setShortcuts(defaultShortcuts());
    setRegistrationErrors({});
    persist();
    return std::nullopt;
}

// The hot keys stay down until endRecording() registers them from the map, so every begin needs
// its end. A second begin does nothing.
void ShortcutStore::beginRecording() {
    if (isRecording_) {
        return;
    }
    isRecording_ = true;
    emit isRecordingChanged();
    hotKeys_.unregisterAll();
}

void ShortcutStore::endRecording() {
    if (!isRecording_) {
        return;
    }
    // Starts empty because registerAll() tries every action again: errors from before the
    // recording are replaced by what fails now. A shortcut changed during the recording is already
    // in the map and is registered with the rest.
    ShortcutRegistrationErrors errors;
    const QHash<ShortcutAction, HotKeyRegistrationError> failures = hotKeys_.registerAll(shortcuts_);
    for (auto failure = failures.cbegin(); failure != failures.cend(); ++failure) {
        errors.insert(failure.key(), failure->errorDescription());
    }
    setRegistrationErrors(errors);
    // Cleared after the errors are set, so listeners to isRecordingChanged already see the new
    // result.
    isRecording_ = false;
    emit isRecordingChanged();
}

void ShortcutStore::setRegistrationErrors(const ShortcutRegistrationErrors& errors) {
    registrationErrors_ = errors;
    emit registrationErrorsChanged();
}

void ShortcutStore::setShortcuts(const ShortcutMap& shortcuts) {
    shortcuts_ = shortcuts;
    emit shortcutsChanged();
}

void ShortcutStore::persist() {
    QJsonObject saved;
    for (ShortcutAction action : allShortcutActions) {
        // shortcut() fills a gap with the default, so both actions are written; loadStored() would
        // reject an object that lacks one.
        saved.insert(shortcutActionRawValue(action), shortcut(action).toJson());
    }
    settings_.setValue(QLatin1String(settingsKey), QJsonDocument(saved).toJson(QJsonDocument::Compact));
}

}  // namespace tavlen
