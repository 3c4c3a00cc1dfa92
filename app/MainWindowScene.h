// The program's main window with everything that hangs on it: the container's view of it, the
// settings page, the onboarding sheet, the update alert and row, the menu bar's commands and the
// registration of the window with the container.
#pragma once

#include <memory>

namespace tavlen {

class AppContainer;
class MainWindow;
class MainWindowBridge;
class OnboardingPresenter;
class UpdatePresenter;

class MainWindowScene {
public:
    explicit MainWindowScene(AppContainer& container);
    ~MainWindowScene();

    MainWindow& window() const { return *window_; }
    MainWindowBridge& bridge() const { return *bridge_; }
    OnboardingPresenter& onboarding() const { return *onboarding_; }
    UpdatePresenter& updates() const { return *updates_; }

private:
    std::unique_ptr<MainWindowBridge> bridge_;
    std::unique_ptr<MainWindow> window_;
    // Both belong to the window.
    OnboardingPresenter* onboarding_ = nullptr;
    UpdatePresenter* updates_ = nullptr;
};

}  // namespace tavlen
