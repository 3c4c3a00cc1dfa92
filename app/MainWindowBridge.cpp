/*
 * Passes the main window's requests on to the container and its stores, and messages to the shared
 * HUD, so the window code depends only on the host interface. It keeps no state but the reference
 * to the container, which therefore has to outlive it. Selection changes travel the other way, as
 * a signal.
 */
#include "app/MainWindowBridge.h"

#include "app/AppContainer.h"
#include "app/HUD.h"
#include "stores/RewriteStore.h"

namespace tavlen {

MainWindowBridge::MainWindowBridge(AppContainer& container, QObject* parent)
    : MainWindowHost(parent), container_(container) {
    // Signal to signal: a change made anywhere in the container reaches the window without a copy
    // being kept here.
    connect(&container_, &AppContainer::selectedSectionChanged, this,
            &MainWindowHost::selectedSectionChanged);
}

AuthStore& MainWindowBridge::authStore() const {
    return container_.authStore();
}

HistoryStore& MainWindowBridge::historyStore() const {
    return container_.historyStore();
}

UsageStatsStore& MainWindowBridge::usageStatsStore() const {
    return container_.usageStatsStore();
}

ShortcutStore& MainWindowBridge::shortcutStore() const {
    return container_.shortcutStore();
}

AppSection MainWindowBridge::selectedSection() const {
    return container_.selectedSection();
}

void MainWindowBridge::setSelectedSection(const AppSection& section) {
    container_.setSelectedSection(section);
}

void MainWindowBridge::deleteHistorySession(const QUuid& id) {
    // The returned task is not awaited, so the deletion may still be running when this returns;
    // the container reports the outcome itself.
    container_.deleteHistorySession(id);
}

void MainWindowBridge::copyToClipboard(const QString& text) {
    container_.rewriteStore().copyToPasteboard(text);
}

void MainWindowBridge::showHud(const QString& message, const QString& systemImage) {
    HUD::shared().show(message, systemImage);
}

void MainWindowBridge::openUrl(const QUrl& url, UrlOpenFailed onFailure) {
    container_.openUrl(url, std::move(onFailure));
}

void MainWindowBridge::upgradeViewed(const QString& placement) {
    container_.events().upgradeViewed(placement);
}

}  // namespace tavlen
