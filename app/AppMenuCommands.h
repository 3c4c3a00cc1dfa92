// The main window's menu commands: "Tavlen Selection" and "Quick Rewrite" with the user's global
// shortcuts (disabled, and without shortcuts, while the settings record a new combination),
// "Settings...", "Check for Updates...", "Privacy Policy" and "Support". While no tray host runs,
// a "Tray Menu" with the tray menu's own items (filled afresh each time it opens) follows them,
// so that Undo Last Replace, the recent rewrites and Quit stay reachable. Rebuilt whenever a
// shortcut changes or a tray host comes or goes.
#pragma once

#include <QObject>
#include <QPointer>

class QMenuBar;

namespace tavlen {

class AppContainer;
struct GlobalShortcut;

class AppMenuCommands : public QObject {
    Q_OBJECT

public:
    AppMenuCommands(QMenuBar* menuBar, AppContainer& container);

    // The key sequence of a shortcut: Ctrl, Alt, Shift and Super with its key.
    static QKeySequence keySequence(const GlobalShortcut& shortcut);

private:
    void rebuild();
    void addTrayMenu();
    void openPage(const QUrl& url);

    QPointer<QMenuBar> menuBar_;
    AppContainer& container_;
};

}  // namespace tavlen
