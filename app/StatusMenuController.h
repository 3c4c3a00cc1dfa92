// The tray icon and its menu: the rewrite commands with their global shortcuts shown, Undo Last
// Replace, the recent rewrites, the update check, support, settings and quit. The menu is rebuilt from the
// container's state every time it is about to open, so it never shows stale entries; items that
// make no sense at the moment are left out rather than disabled.
//
// Many desktops run no tray host (GNOME Shell without an extension, plain window managers), and
// one can start or stop at any time; the controller follows it (TrayAvailabilityWatch), and while
// there is none the main window's menu bar carries the same items (fillMenu), so that they stay
// reachable.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "platform/TrayAvailabilityWatch.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tavlen {

class AppContainer;
enum class ShortcutAction;

class StatusMenuController : public QObject {
    Q_OBJECT

public:
    // An empty probe asks the desktop.
    explicit StatusMenuController(TrayAvailabilityWatch::Probe isTrayAvailable = {});
    ~StatusMenuController() override;

    // Once, from the container's start-up; later calls change nothing.
    void install(AppContainer* container);
    void rebuildMenu();
    // Empties `menu` and fills it with the tray menu's items as they are now.
    void fillMenu(QMenu& menu);

    // As last answered: the desktop is asked at construction, then every
    // TrayAvailabilityWatch::checkInterval once installed. Until the first answer comes, no tray is
    // assumed.
    bool isTrayAvailable() const { return trayWatch_.isTrayAvailable(); }
    // Asks the desktop again, off the UI thread.
    void checkTrayAvailability() { trayWatch_.check(); }

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    // "Quit Tavlen Text" with Ctrl+Q, one action in every menu that shows it. An action's key
    // sequence works only while a visible widget holds it, and the tray's menu never is one: each of
    // the program's windows holds it too, so that Ctrl+Q quits whether or not a tray host runs.
    QAction& quitAction() const { return *quitAction_; }

signals:
    void trayAvailabilityChanged(bool available);

private:
    QString titleWithShortcut(const QString& title, ShortcutAction action) const;
    void addRecentRewrites(QMenu& menu);
    void openSupport();
    void reportMissingTray(bool available);
    void applyTrayAvailability(bool available);
    // A new tray icon, in place of the one there was.
    void showTrayIcon();

    QPointer<AppContainer> container_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<QMenu> menu_;
    QAction* quitAction_;
    bool reportedMissingTray_ = false;
    TrayAvailabilityWatch trayWatch_;
};

}  // namespace tavlen
