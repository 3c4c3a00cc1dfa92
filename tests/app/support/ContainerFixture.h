// The container inside the test process on the test desktop, against the local service double,
// with a private home, a recording analytics sink and a stand-in browser.
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include "app/AppContainer.h"
#include "app/HUD.h"
#include "app/HUDView.h"
#include "app/StatusMenuController.h"
#include "devserver/devserver.h"
#include "stores/AuthStore.h"
#include "stores/TokenVault.h"
#include "tests/app/support/PatientDesktopTimings.h"
#include "tests/platform/updater/UpdateTestSupport.h"

namespace containertest {

using namespace tavlen;

inline constexpr int timeoutMs = 30000;

class RecordingAnalytics : public AnalyticsTracking {
public:
    void capture(const QString& event, const QVariantMap& properties) override {
        events.append({event, properties});
    }
    void identify(const QString&) override {}
    void reset() override {}
    void forgetUserIfAny() override {}

    QStringList names() const {
        QStringList result;
        for (const auto& [name, properties] : events) {
            result << name;
        }
        return result;
    }

    QList<std::pair<QString, QVariantMap>> events;
};

// Catches the pages the program opens "in the browser".
struct BrowserRecorder {
    QList<QUrl> opened;
};

// The items of a menu; separators are "-", submenu items "Parent/Item".
inline QStringList menuTitles(const QMenu& menu) {
    QStringList items;
    std::function<void(const QMenu*, const QString&)> collect = [&](const QMenu* current,
                                                                    const QString& prefix) {
        for (const QAction* action : current->actions()) {
            items << (action->isSeparator() ? prefix + QStringLiteral("-") : prefix + action->text());
            if (action->menu()) {
                collect(action->menu(), action->text() + QLatin1Char('/'));
            }
        }
    };
    collect(&menu, QString());
    return items;
}

// The tray menu as it opens now.
inline QStringList menuItems(AppContainer& container) {
    container.statusMenuController().rebuildMenu();
    return menuTitles(*container.statusMenuController().menu());
}

inline QString hudMessage() {
    const auto* toast = qobject_cast<const HUDView*>(HUD::shared().toast());
    return toast ? toast->message() : QString();
}

inline bool waitForHud(const QString& message) {
    return QTest::qWaitFor([&] { return hudMessage() == message; }, timeoutMs);
}

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The URL-scheme registration writes desktop entries: keep them in a private home.
        for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            qputenv(folder, home_.filePath(QString::fromLatin1(folder)).toUtf8());
        }
        server_.start();
        QCoro::waitFor(vault_.remove());
    }

    void storeSession() {
        QCoro::waitFor(vault_.save(QString::fromStdString(server_.control().issueSession().token)));
    }

    // The container as the program builds it, before its start.
    std::unique_ptr<AppContainer> createContainer() {
        return std::make_unique<AppContainer>(AppEnvironment{
            settings_, vault_, analytics_, historyPath_, QUrl(QString::fromStdString(server_.baseUrl())),
            [this](const QUrl& url, UrlOpenFailed onFailure) {
                browser_.opened.append(url);
                if (!browserOpens_) {
                    QTimer::singleShot(0, std::move(onFailure));
                }
            },
            [this] { return trayAvailable_.load(); }, updates(), desktopTimings_});
    }

    updater::UpdaterConfiguration updates() {
        updater::UpdaterConfiguration configuration =
            tavlen::testing::testConfiguration(server_, home_.filePath(QStringLiteral("updates")));
        if (!updatesOn_) {
            configuration.publicKey.clear();
        }
        return configuration;
    }

    std::unique_ptr<AppContainer> startContainer() {
        auto container = createContainer();
        QCoro::waitFor(container->start());
        waitForTrayAnswer(*container);
        return container;
    }

    // The desktop is asked about its tray off the UI thread: the container hears the answer later.
    void setTrayAvailable(AppContainer& container, bool available) {
        trayAvailable_ = available;
        container.statusMenuController().checkTrayAvailability();
        waitForTrayAnswer(container);
    }

    void waitForTrayAnswer(const AppContainer& container) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return container.statusMenuController().isTrayAvailable() == trayAvailable_; }, timeoutMs));
    }

    RewriteState rewriteQuickly(AppContainer& container) {
        std::optional<RewriteState> finished;
        const auto connection = QObject::connect(&container, &AppContainer::rewriteFinished,
                                                 [&](const RewriteState& state) { finished = state; });
        container.quickRewriteSelection();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, timeoutMs));
        QObject::disconnect(connection);
        return finished.value_or(RewriteState::loading());
    }

    QTemporaryDir home_;
    QSettings settings_{home_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    KeychainTokenVault vault_{KeychainService::testItem()};
    RecordingAnalytics analytics_;
    BrowserRecorder browser_;
    devserver::DevServer server_;
    QString historyPath_ = home_.filePath(QStringLiteral("history.json"));
    // What the desktop answers, asked on a worker thread: the test desktop runs no tray host.
    std::atomic<bool> trayAvailable_ = false;
    bool browserOpens_ = true;
    // Off: a build without a release key.
    bool updatesOn_ = true;
    DesktopTimings desktopTimings_ = apptest::patientDesktopTimings();
};

}  // namespace containertest
