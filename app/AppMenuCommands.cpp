/*
 * Builds the window's menu bar from the current state and rebuilds it from scratch rather than
 * patching it. The constructor fills the bar once and then ties rebuild() to two signals, a
 * shortcut change and a tray host appearing or leaving. Each pass empties the bar, reads the
 * recording and tray state, and creates new actions from it. The actions call back into the
 * container through a QPointer that is tested when they fire.
 */
#include "app/AppMenuCommands.h"

#include <QKeySequence>
#include <QMenuBar>

#include "app/AppContainer.h"
#include "app/CheckForUpdatesItem.h"
#include "app/HUD.h"
#include "app/MenuClearing.h"
#include "app/StatusMenuController.h"
#include "model/GlobalShortcut.h"
#include "services/ServiceUrls.h"
#include "stores/ShortcutStore.h"

namespace tavlen {

AppMenuCommands::AppMenuCommands(QMenuBar* menuBar, AppContainer& container)
    : QObject(menuBar), menuBar_(menuBar), container_(container) {
    connect(&container_, &AppContainer::shortcutsChanged, this, &AppMenuCommands::rebuild);
    connect(&container_.statusMenuController(), &StatusMenuController::trayAvailabilityChanged, this,
            &AppMenuCommands::rebuild);
    rebuild();
}

// Upper-casing lets a stored "r" parse as the key R; [0] takes the first combination, and just its
// key is kept, so the modifiers come solely from the flags below. For example, control and shift
// with "r" give Ctrl+Shift+R.
QKeySequence AppMenuCommands::keySequence(const GlobalShortcut& shortcut) {
    const GlobalShortcutModifiers modifiers = shortcut.modifiers;
    QKeyCombination combination = QKeySequence(shortcut.key.toUpper())[0];
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    if (modifiers.contains(GlobalShortcutModifiers::control)) {
        keys |= Qt::ControlModifier;
    }
    if (modifiers.contains(GlobalShortcutModifiers::option)) {
        keys |= Qt::AltModifier;
    }
    if (modifiers.contains(GlobalShortcutModifiers::shift)) {
        keys |= Qt::ShiftModifier;
    }
    if (modifiers.contains(GlobalShortcutModifiers::command)) {
        keys |= Qt::MetaModifier;
    }
    return QKeySequence(QKeyCombination(keys, combination.key()));
}

void AppMenuCommands::rebuild() {
    // Null once the bar has been destroyed; a signal arriving then has nothing to fill.
    if (!menuBar_) {
        return;
    }
    // QMenuBar::clear() alone would leave the menus made by addMenu() alive as children of the
    // bar, so they would pile up with each rebuild.
    clearWithSubmenus(*menuBar_);
    // The bar stands in for the tray, so this is true exactly when no tray is available.
    const bool hasTrayMenu = !container_.statusMenuController().isTrayAvailable();
    const ShortcutStore& shortcuts = container_.shortcutStore();
    const bool recording = shortcuts.isRecording();
    QPointer<AppContainer> container(&container_);

    QMenu* file = menuBar_->addMenu(tr("File"));
    auto addRewrite = [&](const QString& title, ShortcutAction action, void (AppContainer::*run)()) {
        QAction* item = file->addAction(title);
        item->setEnabled(!recording);
        // While recording, the item gets neither key sequence nor handler, so pressing the old
        // combination reaches the recorder instead of starting a rewrite.
        if (!recording) {
            item->setShortcut(keySequence(shortcuts.shortcut(action)));
            // Captures by value, since addRewrite and the locals it refers to are gone by the time
            // the item is triggered.
            connect(item, &QAction::triggered, this, [container, run] {
                if (container) {
                    (container.data()->*run)();
                }
            });
        }
    };
    addRewrite(tr("Tavlen Selection"), ShortcutAction::rewriteSelection, &AppContainer::rewriteSelection);
    addRewrite(tr("Quick Rewrite"), ShortcutAction::quickRewrite, &AppContainer::quickRewriteSelection);

    QMenu* app = menuBar_->addMenu(tr("Tavlen Text"));
    QAction* settings = app->addAction(tr("Settings..."));
    // The tray menu's own "Settings..." carries the shortcut when it is in the bar: one key
    // sequence on two items of a window would trigger neither.
    if (!hasTrayMenu) {
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    }
    connect(settings, &QAction::triggered, this, [container] {
        if (container) {
            container->showMainWindow(AppSection::settings());
        }
    });
    addCheckForUpdates(*app, container);
    connect(app->addAction(tr("Privacy Policy")), &QAction::triggered, this,
            [this] { openPage(ServiceUrls::privacy()); });
    connect(app->addAction(tr("Support")), &QAction::triggered, this,
            [this] { openPage(ServiceUrls::support()); });
    // Added last, so that it stands to the right of the other menus.
    if (hasTrayMenu) {
        addTrayMenu();
    }
}

void AppMenuCommands::addTrayMenu() {
    QMenu* tray = menuBar_->addMenu(tr("Tray Menu"));
    tray->setObjectName(QStringLiteral("trayMenuInMenuBar"));
    QPointer<AppContainer> container(&container_);
    // The plain tray pointer is enough: beyond the direct call below, this runs on a signal of
    // that same menu, which cannot come after its destruction.
    const auto fill = [container, tray] {
        if (container) {
            container->statusMenuController().fillMenu(*tray);
        }
    };
    // Filled now too, so that its key sequences (Quit's Ctrl+Q) work before it first opens.
    fill();
    connect(tray, &QMenu::aboutToShow, this, fill);
}

void AppMenuCommands::openPage(const QUrl& url) {
    // The callback captures nothing of this object, so it may run after the menu bar is gone.
    container_.openUrl(url, [] {
        HUD::shared().show(tr("Could not open link"), QStringLiteral("exclamationmark.triangle.fill"));
    });
}

}  // namespace tavlen
