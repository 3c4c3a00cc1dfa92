// The tray icon and its menu: the rewrite commands with their global shortcuts shown, Undo Last
// Replace, the recent rewrites, the update check, support, settings and quit. The menu is rebuilt from the
// container's state every time it is about to open, so it never shows stale entries; items that
// make no sense at the moment are left out rather than disabled.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tavlen {

class AppContainer;
enum class ShortcutAction;

class StatusMenuController : public QObject {
    Q_OBJECT

public:
    StatusMenuController();
    ~StatusMenuController() override;

    // Once, from the container's start-up; later calls change nothing.
    void install(AppContainer* container);
    void rebuildMenu();

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }

private:
    QString titleWithShortcut(const QString& title, ShortcutAction action) const;
    void addRecentRewrites();
    void openSupport();

    QPointer<AppContainer> container_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace tavlen
