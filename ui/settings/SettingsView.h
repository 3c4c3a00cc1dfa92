// The settings page of the main window: one scrolling column of cards (GENERAL, ENABLED TONES,
// SUPPORT & LEGAL, the plan, ACCOUNT & SETUP). It keeps no data of its own beyond its messages:
// shortcuts, tones and the account live in the stores, which it reads and calls.
#pragma once

#include "model/AccountModels.h"
#include "model/ShortcutAction.h"
#include "platform/UrlOpener.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;

namespace tavlen {

class AccountSettingsRows;
class AuthStore;
class RewriteStore;
class SettingsFeedbackLabel;
class ShortcutRecorderSheet;
class ShortcutSettingsRows;
class ShortcutStore;
class ToggleSwitch;
class ToneSettingsRows;

// What the page needs beyond the stores; the main window supplies it from the container.
struct SettingsEnvironment {
    RewriteStore& rewrites;
    AuthStore& auth;
    ShortcutStore& shortcuts;
    // The autostart entry: whether it exists and is enabled, and changing it (true on success).
    std::function<bool()> isLaunchAtLoginEnabled;
    std::function<bool(bool)> setLaunchAtLogin;
    // Opens a web page in the user's browser, reporting a failure later.
    UrlOpener openUrl;
    // The user-initiated update check; without one (a build without a release key) the updates
    // row says that updates are off.
    std::function<void()> checkForUpdates;
    // The plan card for a signed-in user's billing; without one the page shows the fallback card.
    std::function<QWidget*(const NativeBilling&)> makeBillingCard;
};

class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(SettingsEnvironment environment, std::function<void()> onViewOnboarding,
                 QWidget* parent = nullptr);

    ShortcutRecorderSheet* recorderSheet() const { return recorder_; }
    void changeShortcut(ShortcutAction action);
    void openLink(const QUrl& url);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* generalCard();
    QWidget* linksCard();
    void launchAtLoginDidChange(bool isOn);
    void rebuildPlanBlock();

    SettingsEnvironment environment_;
    ToggleSwitch* launchAtLogin_;
    SettingsFeedbackLabel* launchAtLoginMessage_;
    SettingsFeedbackLabel* linkMessage_;
    ShortcutSettingsRows* shortcutRows_;
    ToneSettingsRows* toneRows_;
    AccountSettingsRows* accountRows_;
    QBoxLayout* planBlock_;
    ShortcutRecorderSheet* recorder_ = nullptr;
};

}  // namespace tavlen
