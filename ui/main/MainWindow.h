// The program's one main window, 1040 x 727 and never smaller than 760 x 520, except on a screen
// with less room than that, where it opens as large as the screen allows. It shows a spinner
// until the stored session has been checked, then the shell while a user is signed in, and
// otherwise the sign-in screen (which says so when the kept session cannot be checked because
// the service is unreachable). The onboarding sheet and the update alert are modal windows of
// their own that open over this one; nothing here stands in for them.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include "ui/main/MainShellView.h"

class QStackedWidget;

namespace tavlen {

class AuthView;
class MainWindowHost;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1040, 727};
    static constexpr QSize minimumContentSize{760, 520};

    explicit MainWindow(MainWindowHost& host, MainShellView::SettingsPageFactory settingsPage = {},
                        QWidget* parent = nullptr);

    // The page shown now: "loading", "signIn", "offline" or "signedIn".
    QString currentPage() const;
    // The shell while a user is signed in, else none.
    MainShellView* shell() const { return shell_; }
    // The sign-in screen, once it has been shown; none before.
    AuthView* signIn() const { return signIn_; }

protected:
    // Tab and Shift+Tab follow the reading order of whatever the window shows now.
    bool focusNextPrevChild(bool next) override;

signals:
    // A new shell was built for a signed-in user (each account gets its own); work that adds to
    // the shell, such as the updater's sidebar row, hooks in here.
    void shellCreated(tavlen::MainShellView* shell);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    MainWindowHost& host_;
    MainShellView::SettingsPageFactory settingsPage_;
    QStackedWidget* pages_;
    QWidget* loading_;
    AuthView* signIn_ = nullptr;
    QPointer<MainShellView> shell_;
    bool hasBeenShown_ = false;
};

}  // namespace tavlen
