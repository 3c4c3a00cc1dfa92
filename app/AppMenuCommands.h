// The main window's menu commands: "Tavlen Selection" and "Quick Rewrite" with the user's global
// shortcuts (disabled, and without shortcuts, while the settings record a new combination),
// "Settings...", "Check for Updates...", "Privacy Policy" and "Support". Rebuilt whenever a shortcut changes.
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
    void openPage(const QUrl& url);

    QPointer<QMenuBar> menuBar_;
    AppContainer& container_;
};

}  // namespace tavlen
