// The shortcut rows of the settings page's GENERAL card: each action with its keys, a "Change
// Shortcut" button and the action's registration error, then the reset row with its message.
// They follow the shortcut store as it publishes.
#pragma once

#include "model/ShortcutAction.h"
#include "ui/settings/SettingsFeedbackLabel.h"

#include <QWidget>

#include <functional>

class QBoxLayout;

namespace tavlen {

class CTButton;
class ShortcutStore;

class ShortcutSettingsRows : public QWidget {
    Q_OBJECT

public:
    ShortcutSettingsRows(ShortcutStore& shortcuts, std::function<void(ShortcutAction)> changeShortcut,
                         QWidget* parent = nullptr);

    // Both maps equal to the defaults and no registration error: nothing to reset.
    bool canReset() const;
    void resetShortcuts();
    // "Change Shortcut" clears the reset message before the recorder opens.
    void clearMessage();

    const SettingsFeedbackLabel& message() const { return *message_; }

private:
    void rebuildActionRows();
    QWidget* actionRow(ShortcutAction action);

    ShortcutStore& shortcuts_;
    std::function<void(ShortcutAction)> changeShortcut_;
    QBoxLayout* actionRows_;
    CTButton* reset_;
    SettingsFeedbackLabel* message_;
};

}  // namespace tavlen
