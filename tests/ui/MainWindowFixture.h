// A main window's world for the view tests: the real stores on private files, talking to the
// local service double, with a manual store clock, a history clock that moves a minute per record,
// and a host that records what the window asks of the desktop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLocale>
#include <QTemporaryDir>

#include <ctime>

#include "tests/stores/ManualClock.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/ui/MainWindowTestHost.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

class MainWindowFixture : public testing::Test {
protected:
    static constexpr const char* userId = "user-1";

    void SetUp() override {
        // Dates and numbers as an English-speaking user in UTC sees them.
        qputenv("TZ", "UTC");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoro::waitFor(history.whenLoaded());
    }
    void TearDown() override { ThemeAppearance::instance().setAppearance(Appearance::light); }

    // Restores a stored session of the service's default user, as a launch would.
    void signIn() {
        vault.stored = QString::fromStdString(service.control().issueSession().token);
        QCoro::waitFor(auth.restoreInitialSession());
        ASSERT_TRUE(auth.hasSession());
    }

    // Adds a version to `session` (a new session when null) a minute after the previous record.
    QUuid record(const QString& original, const QString& output, RewriteTone tone = RewriteTone::professional,
                 RewriteGenerationReason reason = RewriteGenerationReason::initial, QUuid session = {},
                 const QString& owner = QString::fromLatin1(userId)) {
        historyNow = historyNow.addSecs(60);
        const QUuid id = session.isNull() ? QUuid::createUuid() : session;
        EXPECT_EQ(QCoro::waitFor(history.recordVersion(output, tone, reason, id, owner, original)),
                  HistoryChange::saved);
        return id;
    }

    ServiceDouble service;
    TemporarySettings settings;
    MemoryTokenVault vault;
    RecordingAnalytics analytics;
    ManualClock clock;
    UrlCatcher browser;
    QTemporaryDir historyDir;
    QDateTime historyNow{QDate(2025, 3, 1), QTime(9, 0), Qt::UTC};
    AuthStore auth{service.authClient(), vault, browser.opener(), analytics, settings.settings, clock};
    HistoryStore history{historyDir.filePath(QStringLiteral("history.json")), [this] { return historyNow; }};
    UsageStatsStore usage{auth, service.authClient(), clock, [] { return QStringLiteral("UTC"); }};
    AcceptingHotKeys hotKeys;
    ShortcutStore shortcuts{hotKeys, settings.settings};
    RecordingHost host{auth, history, usage, shortcuts};
};

// The visible widgets of type T under `root` whose object name is `name`.
template <typename T = QWidget>
T* visibleChild(const QWidget* root, const QString& name) {
    for (T* child : root->findChildren<T*>(name)) {
        if (child->isVisibleTo(root->window())) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace tavlen
