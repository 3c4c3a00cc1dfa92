#include "app/StatusMenuController.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/AppContainer.h"
#include "app/HUD.h"
#include "app/MenuClearing.h"
#include "app/UpdateService.h"
#include "model/GlobalShortcut.h"
#include "services/ServiceUrls.h"
#include "stores/ShortcutStore.h"
#include "ui/kit/SymbolIcons.h"

namespace tavlen {

Q_LOGGING_CATEGORY(lcStatusMenu, "tavlen.app.statusmenu")

StatusMenuController::StatusMenuController(TrayProbe isTrayAvailable)
    : probe_(isTrayAvailable ? std::move(isTrayAvailable)
                             : TrayProbe(&QSystemTrayIcon::isSystemTrayAvailable)) {
    trayCheck_.setInterval(trayCheckInterval);
    connect(&trayCheck_, &QTimer::timeout, this, &StatusMenuController::checkTrayAvailability);
    checkTrayAvailability();
}

StatusMenuController::~StatusMenuController() {
    delete trayIcon_;
}

void StatusMenuController::checkTrayAvailability() {
    const bool available = probe_();
    if (!available && !reportedMissingTray_) {
        reportedMissingTray_ = true;
        qCInfo(lcStatusMenu) << "No tray host is running: the tray menu's items are in the main window's "
                                "menu bar until one starts";
    }
    if (available != trayAvailable_) {
        trayAvailable_ = available;
        emit trayAvailabilityChanged(available);
    }
}

void StatusMenuController::install(AppContainer* container) {
    if (trayIcon_) {
        return;
    }
    container_ = container;
    trayIcon_ = new QSystemTrayIcon;
    const QPixmap icon =
        symbolPixmap(QStringLiteral("wand.and.stars"), QApplication::palette().windowText().color(), 22,
                     qApp->devicePixelRatio());
    trayIcon_->setIcon(QIcon(icon));
    trayIcon_->setToolTip(tr("Tavlen Text"));
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("statusMenu"));
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusMenuController::rebuildMenu);
    trayIcon_->setContextMenu(menu_.get());
    rebuildMenu();
    trayIcon_->show();
    trayCheck_.start();
}

QString StatusMenuController::titleWithShortcut(const QString& title, ShortcutAction action) const {
    if (!container_) {
        return title;
    }
    const GlobalShortcut shortcut = container_->shortcutStore().shortcut(action);
    return title + QStringLiteral(" (") + shortcut.modifiers.displaySymbols() + shortcut.key +
           QStringLiteral(")");
}

void StatusMenuController::rebuildMenu() {
    if (menu_) {
        fillMenu(*menu_);
    }
}

void StatusMenuController::fillMenu(QMenu& menu) {
    clearWithSubmenus(menu);
    QPointer<AppContainer> container = container_;
    auto openSettings = [container] {
        if (container) {
            container->showMainWindow(AppSection::settings());
        }
    };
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
    QAction* quit = menu.addAction(tr("Quit Tavlen Text"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // From every window of the program, the set-up sheet's included, not only the main window.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // exit(), not quit(): quit() first asks every window to close and gives up when one refuses,
    // as the first-run set-up sheet does. Nothing is lost by not closing them: the sheet comes
    // back at the next start while set-up is still due.
    connect(quit, &QAction::triggered, qApp, [] { QCoreApplication::exit(0); });
}

void StatusMenuController::addRecentRewrites(QMenu& menu) {
    if (!container_) {
        return;
    }
    const QList<RewriteHistorySession> sessions = container_->recentHistorySessions();
    if (sessions.isEmpty()) {
        return;
    }
    menu.addSeparator();
    QMenu* recent = menu.addMenu(tr("Recent Rewrites"));
    QPointer<AppContainer> container = container_;
    for (const RewriteHistorySession& session : sessions) {
        const auto latest = session.latestVersion();
        const RewriteTone tone = latest ? latest->tone : RewriteTone::professional;
        QAction* item = recent->addAction(title(tone) + QStringLiteral(": ") + session.title());
        item->setData(session.id.toString(QUuid::WithoutBraces).toUpper());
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
