// The main window's view of the program: the container's stores and shared selection, its
// history deletion, the clipboard through the rewrite store, the HUD, the browser and analytics.
#pragma once

#include "ui/main/MainWindowHost.h"

namespace tavlen {

class AppContainer;

class MainWindowBridge : public MainWindowHost {
    Q_OBJECT

public:
    explicit MainWindowBridge(AppContainer& container, QObject* parent = nullptr);

    AuthStore& authStore() const override;
    HistoryStore& historyStore() const override;
    UsageStatsStore& usageStatsStore() const override;
    ShortcutStore& shortcutStore() const override;
    AppSection selectedSection() const override;
    void setSelectedSection(const AppSection& section) override;
    void deleteHistorySession(const QUuid& id) override;
    void copyToClipboard(const QString& text) override;
    void showHud(const QString& message, const QString& systemImage) override;
    void openUrl(const QUrl& url, UrlOpenFailed onFailure) override;
    void upgradeViewed(const QString& placement) override;

private:
    AppContainer& container_;
};

}  // namespace tavlen
