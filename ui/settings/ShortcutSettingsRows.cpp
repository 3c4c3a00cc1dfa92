/*
 * Shows one row per shortcut action above a reset row and keeps them in step with the store. The
 * store's signals throw the action rows away and build them anew, while the reset row and its
 * message stay. A Change button only calls the function given to the constructor, and a reset goes
 * to the store, whose signals then bring the new shortcuts back into the rows.
 */
#include "ui/settings/ShortcutSettingsRows.h"

#include "stores/ShortcutStore.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/LayoutContents.h"
#include "ui/kit/ShortcutKeyCapsule.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/settings/SettingsRows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavlen {

ShortcutSettingsRows::ShortcutSettingsRows(ShortcutStore& shortcuts,
                                           std::function<void(ShortcutAction)> changeShortcut,
                                           QWidget* parent)
    : QWidget(parent), shortcuts_(shortcuts), changeShortcut_(std::move(changeShortcut)) {
    QBoxLayout* layout = nullptr;
    // The helper returns the column widget and hands out its layout through the pointer, which is
    // what later widgets are added to.
    auto* column = settingsColumn(12, &layout);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(column);

    // The action rows have a column of their own, so a rebuild can empty it without touching the
    // divider, the reset row or the message below.
    auto* actions = settingsColumn(12, &actionRows_);
    layout->addWidget(actions);
    layout->addWidget(settingsDivider());
    reset_ = settingsButton(tr("Reset"));
    reset_->setObjectName("resetShortcuts");
    reset_->setAccessibleName(tr("Reset to default keyboard shortcuts"));
    layout->addWidget(settingsRow(tr("Reset to default keyboard shortcuts"), reset_));
    message_ = new SettingsFeedbackLabel;
    message_->setObjectName("shortcutMessage");
    layout->addWidget(message_);

    connect(reset_, &QAbstractButton::clicked, this, &ShortcutSettingsRows::resetShortcuts);
    // A row shows both the keys and the registration error, and the Reset button depends on both
    // as well, so either signal rebuilds everything.
    connect(&shortcuts_, &ShortcutStore::shortcutsChanged, this, &ShortcutSettingsRows::rebuildActionRows);
    connect(&shortcuts_, &ShortcutStore::registrationErrorsChanged, this,
            &ShortcutSettingsRows::rebuildActionRows);
    // The signals report only later changes, so the first rows are built here.
    rebuildActionRows();
}

bool ShortcutSettingsRows::canReset() const {
    // A registration error allows a reset even when every shortcut already equals its default.
    return shortcuts_.shortcuts() != ShortcutStore::defaultShortcuts() ||
           !shortcuts_.registrationErrors().isEmpty();
}

void ShortcutSettingsRows::resetShortcuts() {
    // Only the message is set here. It lies outside the rebuilt column, so a rebuild caused by the
    // reset does not wipe it.
    if (const auto error = shortcuts_.resetToDefaults()) {
        message_->setFeedback(SettingsFeedback{error->errorDescription(), SettingsFeedback::Style::warning});
    } else {
        message_->setFeedback(
            SettingsFeedback{tr("Default shortcuts restored."), SettingsFeedback::Style::success});
    }
}

void ShortcutSettingsRows::clearMessage() {
    message_->setFeedback(std::nullopt);
}

void ShortcutSettingsRows::rebuildActionRows() {
    // The window's focus may be on a Change button about to go (the recorder sheet, open over the
    // window, changes the rows): the new button of the same action takes it over.
    const QWidget* focused = window()->focusWidget();
    // The name is copied before the rows are removed, because the focused button may go with them.
    // Focus outside this widget gives an empty name and is left where it is.
    const QString focusedName = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    removeLayoutContents(*actionRows_);
    for (size_t index = 0; index < allShortcutActions.size(); ++index) {
        // Dividers stand only between rows: three actions would get two.
        if (index > 0)
            actionRows_->addWidget(settingsDivider());
        actionRows_->addWidget(actionRow(allShortcutActions[index]));
    }
    reset_->setEnabled(canReset());
    // Finds the widget by name among the new children; if none bears it, the focus is not set.
    if (QWidget* successor = focusedName.isEmpty() ? nullptr : findChild<QWidget*>(focusedName)) {
        successor->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* ShortcutSettingsRows::actionRow(ShortcutAction action) {
    const QString title = shortcutActionTitle(action);
    auto* label = new QWidget;
    auto* labelLayout = new QHBoxLayout(label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(6);
    // The capsule is part of the button's label, so the keys shown are those at the time of
    // building; a later change reaches them only through a rebuild.
    auto* keys = new ShortcutKeyCapsule(shortcuts_.shortcut(action).displayString());
    labelLayout->addWidget(keys);
    labelLayout->addWidget(new SymbolLabel(QString(), tr("Change Shortcut")));
    auto* change =
        new CTButton({CTButtonStyle::Variant::secondary, std::nullopt, CTButtonStyle::Role::none}, label);
    // Built from the action and not from its position, so the name is the same after each rebuild;
    // restoring the focus relies on that.
    change->setObjectName("changeShortcut-" + shortcutActionRawValue(action));
    change->setAccessibleName(tr("Change %1 shortcut").arg(title));
    // The button is read as one object: the shortcut its label shows is said as its description.
    change->setAccessibleDescription(keys->accessibleName());
    // The action is captured by value, since the parameter is gone by the time the button is
    // clicked.
    connect(change, &QAbstractButton::clicked, this, [this, action] { changeShortcut_(action); });

    QBoxLayout* layout = nullptr;
    auto* row = settingsColumn(6, &layout);
    row->setObjectName("shortcutRow-" + shortcutActionRawValue(action));
    layout->addWidget(settingsRow(title, change));
    const auto error = shortcuts_.registrationErrors().find(action);
    // An action without an error gets no warning label at all, so its row holds only the title and
    // the button.
    if (error != shortcuts_.registrationErrors().end()) {
        auto* warning = new SettingsFeedbackLabel;
        warning->setObjectName("shortcutError-" + shortcutActionRawValue(action));
        layout->addWidget(warning);
        warning->setFeedback(SettingsFeedback{*error, SettingsFeedback::Style::warning});
    }
    return row;
}

}  // namespace tavlen
