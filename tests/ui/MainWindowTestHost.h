// The main window's surroundings for tests and benchmarks: real stores on private files and the
// local service double, and a host that records what the window asks of the desktop (clipboard,
// HUD, browser, analytics) instead of doing it. Its session deletion and selection behave as the
// program's container does.
#pragma once

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/HotKeyRegistry.h"
#include "stores/ShortcutStore.h"
#include "stores/UsageStatsStore.h"
#include "ui/main/MainWindowHost.h"

namespace tavlen {

// Every registration succeeds; nothing is grabbed.
class AcceptingHotKeys : public HotKeyRegistry {
public:
    std::optional<HotKeyRegistrationError> update(const GlobalShortcut&, ShortcutAction) override {
        return {};
    }
    std::optional<HotKeyRegistrationError> replaceAll(const ShortcutMap&) override { return {}; }
    QHash<ShortcutAction, HotKeyRegistrationError> registerAll(const ShortcutMap&) override { return {}; }
    void unregisterAll() override {}
};

struct HudMessage {
    QString message;
    QString systemImage;
    friend bool operator==(const HudMessage&, const HudMessage&) = default;
};

class RecordingHost : public MainWindowHost {
public:
    RecordingHost(AuthStore& auth, HistoryStore& history, UsageStatsStore& usage, ShortcutStore& shortcuts)
        : auth_(auth), history_(history), usage_(usage), shortcuts_(shortcuts) {}

    AuthStore& authStore() const override { return auth_; }
    HistoryStore& historyStore() const override { return history_; }
    UsageStatsStore& usageStatsStore() const override { return usage_; }
    ShortcutStore& shortcutStore() const override { return shortcuts_; }

    AppSection selectedSection() const override { return selection_; }
    void setSelectedSection(const AppSection& section) override {
        ++selectionWrites;
        if (selection_ != section) {
            selection_ = section;
            emit selectedSectionChanged();
        }
    }
    void deleteHistorySession(const QUuid& id) override {
        const auto& user = auth_.user();
        if (!user || !history_.session(id, user->id)) {
            return;
        }
        history_.deleteSession(id, user->id);
        if (selection_ == AppSection::history(id)) {
            setSelectedSection(AppSection::home());
        }
        showHud(QStringLiteral("History session deleted"), QStringLiteral("trash"));
    }
    void copyToClipboard(const QString& text) override {
        if (!text.isEmpty()) {
            copied.append(text);
        }
    }
    void showHud(const QString& message, const QString& systemImage) override {
        huds.append({message, systemImage});
    }
    // A failure comes later, as the desktop's opener reports it.
    void openUrl(const QUrl& url, UrlOpenFailed onFailure) override {
        opened.append(url);
        if (!openSucceeds) {
            QTimer::singleShot(0, std::move(onFailure));
        }
    }
    void upgradeViewed(const QString& placement) override { upgradeViews.append(placement); }

    int selectionWrites = 0;
    QStringList copied;
    QList<HudMessage> huds;
    QList<QUrl> opened;
    bool openSucceeds = true;
    QStringList upgradeViews;

private:
    AuthStore& auth_;
    HistoryStore& history_;
    UsageStatsStore& usage_;
    ShortcutStore& shortcuts_;
    AppSection selection_ = AppSection::home();
};

}  // namespace tavlen
