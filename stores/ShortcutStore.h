// The two global shortcuts: loaded from the settings, offered to menus and settings, changed only
// when the new combination is valid, differs from the other action's and can be registered, and
// switched off while the settings' recorder listens for a new combination.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

#include "model/GlobalShortcut.h"
#include "model/ShortcutAction.h"
#include "stores/HotKeyRegistry.h"

class QSettings;

namespace tavlen {

using ShortcutRegistrationErrors = QHash<ShortcutAction, QString>;

class ShortcutUpdateError {
public:
    enum class Kind { validation, registration };

    static ShortcutUpdateError validation(ShortcutValidationError error) {
        return ShortcutUpdateError(Kind::validation, error, {});
    }
    static ShortcutUpdateError registration(QString message) {
        return ShortcutUpdateError(Kind::registration, {}, std::move(message));
    }

    Kind kind() const { return kind_; }
    ShortcutValidationError validationError() const { return validationError_; }
    // The validation error's text, or the registration failure's text.
    QString errorDescription() const;

    friend bool operator==(const ShortcutUpdateError&, const ShortcutUpdateError&) = default;

private:
    ShortcutUpdateError(Kind kind, ShortcutValidationError error, QString message)
        : kind_(kind), validationError_(error), registrationMessage_(std::move(message)) {}

    Kind kind_;
    ShortcutValidationError validationError_;
    QString registrationMessage_;
};

class ShortcutStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavlen::ShortcutMap shortcuts READ shortcuts NOTIFY shortcutsChanged)
    Q_PROPERTY(tavlen::ShortcutRegistrationErrors registrationErrors READ registrationErrors WRITE
                   setRegistrationErrors NOTIFY registrationErrorsChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    // The settings key holding both shortcuts as the bytes of a compact JSON object.
    static constexpr const char* settingsKey = "globalShortcuts.v1";

    // Loads the stored pair (or the defaults); registers nothing.
    ShortcutStore(HotKeyRegistry& hotKeys, QSettings& settings, QObject* parent = nullptr);

    // Ctrl+Alt+R rewrites the selection, Ctrl+Alt+Shift+R rewrites it with the last tone.
    static const ShortcutMap& defaultShortcuts();

    const ShortcutMap& shortcuts() const { return shortcuts_; }
    const ShortcutRegistrationErrors& registrationErrors() const { return registrationErrors_; }
    bool isRecording() const { return isRecording_; }

    // The action's shortcut in force, else its default.
    GlobalShortcut shortcut(ShortcutAction action) const;

    // None on success; otherwise nothing changed and the error says why.
    std::optional<ShortcutUpdateError> updateShortcut(const GlobalShortcut& shortcut, ShortcutAction action);
    std::optional<ShortcutUpdateError> resetToDefaults();

    // Switches every hot key off while the recorder listens, and back on afterwards.
    void beginRecording();
    void endRecording();

    // The container records the failures of its first registration here.
    void setRegistrationErrors(const ShortcutRegistrationErrors& errors);

signals:
    void shortcutsChanged();
    void registrationErrorsChanged();
    void isRecordingChanged();

private:
    static std::optional<ShortcutMap> loadStored(const QSettings& settings);
    void setShortcuts(const ShortcutMap& shortcuts);
    void persist();

    HotKeyRegistry& hotKeys_;
    QSettings& settings_;
    ShortcutMap shortcuts_;
    ShortcutRegistrationErrors registrationErrors_;
    bool isRecording_ = false;
};

}  // namespace tavlen
