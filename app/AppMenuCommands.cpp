#include "app/AppMenuCommands.h"

#include <QKeySequence>
#include <QMenuBar>

#include "app/AppContainer.h"
#include "app/HUD.h"
#include "app/UpdateService.h"
#include "model/GlobalShortcut.h"
#include "services/ServiceUrls.h"
#include "stores/ShortcutStore.h"

namespace tavlen {

AppMenuCommands::AppMenuCommands(QMenuBar* menuBar, AppContainer& container)
    : QObject(menuBar), menuBar_(menuBar), container_(container) {
    connect(&container_, &AppContainer::shortcutsChanged, this, &AppMenuCommands::rebuild);
    rebuild();
}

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
    if (!menuBar_) {
        return;
    }
    menuBar_->clear();
    const ShortcutStore& shortcuts = container_.shortcutStore();
    const bool recording = shortcuts.isRecording();
    QPointer<AppContainer> container(&container_);

    QMenu* file = menuBar_->addMenu(tr("File"));
    auto addRewrite = [&](const QString& title, ShortcutAction action, void (AppContainer::*run)()) {
        QAction* item = file->addAction(title);
        item->setEnabled(!recording);
        if (!recording) {
            item->setShortcut(keySequence(shortcuts.shortcut(action)));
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
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [container] {
        if (container) {
            container->showMainWindow(AppSection::settings());
        }
    });
    connect(app->addAction(tr("Check for Updates...")), &QAction::triggered, this, [container] {
        if (container) {
            container->updateService().checkForUpdates();
        }
    });
    connect(app->addAction(tr("Privacy Policy")), &QAction::triggered, this,
            [this] { openPage(ServiceUrls::privacy()); });
    connect(app->addAction(tr("Support")), &QAction::triggered, this,
            [this] { openPage(ServiceUrls::support()); });
}

void AppMenuCommands::openPage(const QUrl& url) {
    if (!container_.openUrl(url)) {
        HUD::shared().show(tr("Could not open link"), QStringLiteral("exclamationmark.triangle.fill"));
    }
}

}  // namespace tavlen
