// Builds the settings page of the main window from the program's own stores and desktop calls:
// the autostart entry, the browser, the updater's check and the plan card of the main window.
#pragma once

#include <functional>

#include "ui/main/MainShellView.h"

namespace tavlen {

class AppContainer;
class MainWindowHost;

MainShellView::SettingsPageFactory settingsPageFactory(AppContainer& container, MainWindowHost& host,
                                                       std::function<void()> onViewOnboarding);

}  // namespace tavlen
