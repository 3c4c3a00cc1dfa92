/*
 * Builds the tray icon and its menu and keeps both in step with the desktop and the container's
 * state. install() stores the container, makes the menu and shows the icon if a tray is already
 * known; after that the watch's signals reach applyTrayAvailability(), which makes a new icon when
 * a tray host appears. Opening the menu runs rebuildMenu() and so fillMenu(), which can also fill
 * a menu passed in from elsewhere, so that both carry the same items. The container is held by a
 * weak pointer that the item handlers test again when they run, because a menu entry may outlive
 * it.
 */
#include "app/StatusMenuController.h"

#include <QAction>
#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>

#include <utility>

#include "app/AppContainer.h"
#include "app/HUD.h"
#include "app/MenuClearing.h"
#include "app/ProgramIcons.h"
#include "app/ProgramQuit.h"
#include "app/UpdateService.h"
#include "model/GlobalShortcut.h"
#include "services/ServiceUrls.h"
#include "stores/ShortcutStore.h"

namespace tavlen {

Q_LOGGING_CATEGORY(lcStatusMenu, "tavlen.app.statusmenu")

StatusMenuController::StatusMenuController(TrayAvailabilityWatch::Probe isTrayAvailable)
    : quitAction_(new QAction(tr("Quit Tavlen Text"), this)), trayWatch_(std::move(isTrayAvailable)) {
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // From every window of the program, the set-up sheet's included, not only the one holding it.
    quitAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(quitAction_, &QAction::triggered, qApp, &quitProgram);
    // Listens to `answered` and not to the change signal: no tray is assumed until the first
    // answer, so a first answer of "none" would not be a change.
    connect(&trayWatch_, &TrayAvailabilityWatch::answered, this, &StatusMenuController::reportMissingTray);
    connect(&trayWatch_, &TrayAvailabilityWatch::trayAvailabilityChanged, this,
            &StatusMenuController::applyTrayAvailability);
}

// Defaulted here and not in the header, which only forward-declares QMenu and QSystemTrayIcon: the
// unique_ptr members need the complete types to delete them.
StatusMenuController::~StatusMenuController() = default;

// Logs at most once in the controller's life. The flag is never reset, so a tray host that comes
// and goes adds no further lines.
void StatusMenuController::reportMissingTray(bool available) {
    if (!available && !reportedMissingTray_) {
        reportedMissingTray_ = true;
        qCInfo(lcStatusMenu) << "No tray host is running: the tray menu's items are in the main window's "
                                "menu bar until one starts";
    }
}

// Before install() there is no menu and thus no icon to make; the answer is only passed on, and
// install() looks at it again. When the tray goes, the icon object stays until a new one replaces
// it. The signal comes last, so that after an install its listeners already find the new icon in
// trayIcon().
void StatusMenuController::applyTrayAvailability(bool available) {
    // The icon is made once a panel can show it: Qt settles how it reaches panels (over D-Bus, or as
    // an embedded X window) by the panels that run when it is made.
    if (available && menu_) {
        showTrayIcon();
    }
    emit trayAvailabilityChanged(available);
}

void StatusMenuController::install(AppContainer* container) {
    if (trayIcon_) {
        return;
    }
    container_ = container;
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("statusMenu"));
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusMenuController::rebuildMenu);
    // Gives the menu its entries before it is first opened; from then on aboutToShow refills it.
    rebuildMenu();
    // An answer that came before the menu existed made no icon, so it is used here.
    if (isTrayAvailable()) {
        showTrayIcon();
    }
    // Started last: a tray found by a later check needs menu_ to be set, or
    // applyTrayAvailability() would make no icon.
    trayWatch_.keepChecking();
}

void StatusMenuController::showTrayIcon() {
    trayIcon_ = std::make_unique<QSystemTrayIcon>(trayItemIcon());
    trayIcon_->setToolTip(tr("Tavlen Text"));
    // QSystemTrayIcon does not take ownership of its context menu. menu_ keeps it, so the same
    // menu passes on to the next icon.
    trayIcon_->setContextMenu(menu_.get());
    trayIcon_->show();
}

// Puts the global shortcut into the text instead of setting it on the action, so the menu item
// itself never reacts to the keys. Symbols and key are joined with nothing between them: "Ctrl+"
// and "J" turn "Quick Rewrite" into "Quick Rewrite (Ctrl+J)". Without a container the title stays
// plain.
QString StatusMenuController::titleWithShortcut(const QString& title, ShortcutAction action) const {
    if (!container_) {
        return title;
    }
    const GlobalShortcut shortcut = container_->shortcutStore().shortcut(action);
    return title + QStringLiteral(" (") + shortcut.modifiers.displaySymbols() + shortcut.key +
           QStringLiteral(")");
}

// Does nothing before install(). Pointers to the menu's earlier items should be taken as gone
// after a call.
void StatusMenuController::rebuildMenu() {
    if (menu_) {
        fillMenu(*menu_);
    }
}

void StatusMenuController::fillMenu(QMenu& menu) {
    clearWithSubmenus(menu);
    // The handlers capture this weak pointer by value, so they see null once the container is
    // destroyed, however long the menu stays up.
    QPointer<AppContainer> container = container_;
    auto openSettings = [container] {
        if (container) {
            container->showMainWindow(AppSection::settings());
        }
    };
    // A missing container counts as an unfinished set-up: the entry is shown, but choosing it does
    // nothing.
    if (!container || !container->isSetupComplete()) {
        connect(menu.addAction(tr("Finish setting up Tavlen Text")), &QAction::triggered, this, openSettings);
        menu.addSeparator();
    }
    connect(menu.addAction(titleWithShortcut(tr("Rewrite Selection"), ShortcutAction::rewriteSelection)),
            &QAction::triggered, this, [container] {
                if (container) {
                    container->rewriteSelection();
                }
            });
    connect(menu.addAction(titleWithShortcut(tr("Quick Rewrite"), ShortcutAction::quickRewrite)),
            &QAction::triggered, this, [container] {
                if (container) {
                    container->quickRewriteSelection();
                }
            });
    // Decided when the menu is filled; the entry appears or goes at the next refill.
    if (container && container->lastReplace()) {
        connect(menu.addAction(tr("Undo Last Replace")), &QAction::triggered, this, [container] {
            if (container) {
                container->undoLastReplace();
            }
        });
    }
    addRecentRewrites(menu);
    menu.addSeparator();
    QAction* checkForUpdates = menu.addAction(tr("Check for Updates..."));
    // A build without a release key has no updates; its settings page says so.
    checkForUpdates->setEnabled(container && container->updateService().isEnabled());
    connect(checkForUpdates, &QAction::triggered, this, [container] {
        if (container) {
            container->updateService().checkForUpdates();
        }
    });
    connect(menu.addAction(tr("Support")), &QAction::triggered, this, &StatusMenuController::openSupport);
    menu.addSeparator();
    QAction* settings = menu.addAction(tr("Settings..."));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, openSettings);
    menu.addSeparator();
    // Owned by this controller and not by the menu, so that one action can be in several menus at
    // once and be added again after a clearing.
    menu.addAction(quitAction_);
}

void StatusMenuController::addRecentRewrites(QMenu& menu) {
    if (!container_) {
        return;
    }
    const QList<RewriteHistorySession> sessions = container_->recentHistorySessions();
    // Returns before the separator is added, so an empty history leaves neither a stray line nor
    // an empty submenu.
    if (sessions.isEmpty()) {
        return;
    }
    menu.addSeparator();
    QMenu* recent = menu.addMenu(tr("Recent Rewrites"));
    QPointer<AppContainer> container = container_;
    for (const RewriteHistorySession& session : sessions) {
        const auto latest = session.latestVersion();
        // A session without any version still gets an entry, labelled with the professional tone.
        const RewriteTone tone = latest ? latest->tone : RewriteTone::professional;
        QAction* item = recent->addAction(title(tone) + QStringLiteral(": ") + session.title());
        // The id travels as upper-case text without braces: {0a1b...} becomes 0A1B..., and
        // copyLatestVersion() is handed that form.
        item->setData(session.id.toString(QUuid::WithoutBraces).toUpper());
        // `item` can be captured as a plain pointer because it is the sender: the handler runs
        // only while it exists. `session` could not be captured by reference, as the list ends
        // with this method.
        connect(item, &QAction::triggered, this, [container, item] {
            if (container && item->data().typeId() == QMetaType::QString) {
                container->copyLatestVersion(item->data().toString());
            }
        });
    }
    recent->addSeparator();
    connect(recent->addAction(tr("Clear History")), &QAction::triggered, this, [container] {
        if (container) {
            container->clearHistory();
        }
    });
}

void StatusMenuController::openSupport() {
    // Captures nothing, so it can be called after this method has returned. It serves both the
    // missing container and a failure that openUrl() reports.
    const auto couldNotOpen = [] {
        HUD::shared().show(tr("Could not open link"), QStringLiteral("exclamationmark.triangle.fill"));
    };
    if (!container_) {
        couldNotOpen();
        return;
    }
    container_->openUrl(ServiceUrls::support(), couldNotOpen);
}

}  // namespace tavlen
