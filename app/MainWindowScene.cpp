/*
 * Builds the main window and attaches its helpers, all in the constructor; afterwards it only
 * hands out references. The bridge comes first because the window is built on it, and the
 * presenters follow because they need the finished window.
 */
#include "app/MainWindowScene.h"

#include <QMenuBar>

#include "app/AppContainer.h"
#include "app/AppMenuCommands.h"
#include "app/MainWindowBridge.h"
#include "app/OnboardingPresenter.h"
#include "app/SettingsPage.h"
#include "app/StatusMenuController.h"
#include "app/UpdatePresenter.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowAccessor.h"

namespace tavlen {

MainWindowScene::MainWindowScene(AppContainer& container)
    : bridge_(std::make_unique<MainWindowBridge>(container)) {
    // The settings page is built later, whenever the section is chosen; by then the presenter
    // it opens the sheet through exists.
    window_ = std::make_unique<MainWindow>(
        *bridge_, settingsPageFactory(container, *bridge_, [this] { onboarding_->showOnRequest(); }));
    onboarding_ = new OnboardingPresenter(container.authStore(), container.rewriteStore(),
                                          container.analytics(), *window_);
    updates_ = new UpdatePresenter(container.updateService(), *window_);
    new AppMenuCommands(window_->menuBar(), container);
    // The window itself holds the action, so its shortcut works there as well.
    window_->addAction(&container.statusMenuController().quitAction());
    new MainWindowAccessor(window_->centralWidget(),
                           [&container](QWidget* resolved) { container.registerMainWindow(resolved); });
}

// Defined here because destroying the unique_ptr members needs the complete types, which the
// header only declares. The window goes before the bridge it refers to, in reverse order of
// declaration.
MainWindowScene::~MainWindowScene() = default;

}  // namespace tavlen
