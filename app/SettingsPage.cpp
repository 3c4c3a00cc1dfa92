/*
 * Returns a factory that, on each call, gathers the container's stores and desktop callbacks into
 * a SettingsEnvironment and builds a new SettingsView from it.
 */
#include "app/SettingsPage.h"

#include "app/AppContainer.h"
#include "app/SystemHooks.h"
#include "app/UpdateService.h"
#include "ui/main/UsageBillingCard.h"
#include "ui/settings/SettingsView.h"

namespace tavlen {

MainShellView::SettingsPageFactory settingsPageFactory(AppContainer& container, MainWindowHost& host,
                                                       std::function<void()> onViewOnboarding) {
    // Container and host are captured by reference, so both must outlive the factory and the
    // callbacks given to the page.
    return [&container, &host, onViewOnboarding = std::move(onViewOnboarding)]() -> QWidget* {
        // Whether updates are enabled is asked anew for each page; if not, the update callback is
        // an empty std::function, which throws when called.
        SettingsEnvironment environment{
            container.rewriteStore(),
            container.authStore(),
            container.shortcutStore(),
            &isLaunchAtLoginEnabled,
            &setLaunchAtLogin,
            [&container](const QUrl& url, UrlOpenFailed onFailure) {
                container.openUrl(url, std::move(onFailure));
            },
            container.updateService().isEnabled()
                ? std::function<void()>([&container] { container.updateService().checkForUpdates(); })
                : std::function<void()>(),
            [&host](const NativeBilling& billing) -> QWidget* {
                return new UsageBillingCard(host, billing, QStringLiteral("settings"));
            },
        };
        return new SettingsView(std::move(environment), onViewOnboarding);
    };
}

}  // namespace tavlen
