// The main window over the real container on the test desktop: its history actions reach the
// real clipboard and the HUD, a deletion goes through the container, and the billing card's
// "upgrade_viewed" goes out through the container's analytics.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppContainer.h"
#include "app/HUD.h"
#include "app/HUDView.h"
#include "app/MainWindowBridge.h"
#include "devserver/devserver.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/TokenVault.h"
#include "ui/kit/CTButton.h"
#include "ui/main/MainWindow.h"
#include "ui/main/UsageBillingCard.h"

namespace {

using namespace tavlen;

// Drives the main window from its shell and from the billing card, then reads the results from
// places outside the widgets. The fixture starts a local service, puts a freshly issued session
// token in an in-memory vault and builds the container, the bridge and the window on top of each
// other. Settings and history live in a temporary folder, while analytics events and opened links
// are collected in lists the tests can read. Results that may arrive through the event loop are
// polled for at most timeoutMs, and the rest are checked straight after the call.
constexpr int timeoutMs = 30000;

class MemoryVault : public TokenVault {
public:
    QCoro::Task<> save(QString token) override {
        stored = std::move(token);
        co_return;
    }
    // The token is copied into the reader when prepareRead is called, so a save or remove that
    // happens before the reader runs does not change what it returns.
    TokenRead prepareRead() override {
        return [token = stored]() -> QCoro::Task<std::optional<QString>> { co_return token; };
    }
    QCoro::Task<> remove() override {
        stored.reset();
        co_return;
    }
    std::optional<QString> stored;
};

class EventLog : public AnalyticsTracking {
public:
    // Keeps the event name and its placement, joined by a colon, and drops the other properties.
    // An event without a placement ends in a bare colon, because the missing value converts to an
    // empty string.
    void capture(const QString& event, const QVariantMap& properties) override {
        events.append(event + QLatin1Char(':') + properties.value(QStringLiteral("placement")).toString());
    }
    void identify(const QString&) override {}
    void reset() override {}
    void forgetUserIfAny() override {}
    QStringList events;
};

// qobject_cast gives null both for no toast and for a toast of another class, so either case reads
// as an empty message.
QString hudMessage() {
    const auto* toast = qobject_cast<const HUDView*>(HUD::shared().toast());
    return toast ? toast->message() : QString();
}

class MainWindowBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service has to run before its base URL is read, and the token has to be in the vault
        // before the container restores the session from it.
        server_.start();
        vault_.stored = QString::fromStdString(server_.control().issueSession().token);
        containerPtr_ = std::make_unique<AppContainer>(
            AppEnvironment{settings_, vault_, analytics_, home_.filePath(QStringLiteral("history.json")),
                           QUrl(QString::fromStdString(server_.baseUrl())),
                           [this](const QUrl& url, UrlOpenFailed) { opened_.append(url); }});
        bridgePtr_ = std::make_unique<MainWindowBridge>(container());
        windowPtr_ = std::make_unique<MainWindow>(*bridgePtr_);
        QCoro::waitFor(container().historyStore().whenLoaded());
        QCoro::waitFor(container().authStore().restoreInitialSession());
        // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference
        // the signed-in user and the shell without checking.
        ASSERT_EQ(window().currentPage(), "signedIn");
        window().show();
    }

    // The window before the container it shows.
    void TearDown() override {
        windowPtr_.reset();
        bridgePtr_.reset();
        containerPtr_.reset();
    }

    AppContainer& container() { return *containerPtr_; }
    MainWindow& window() { return *windowPtr_; }

    // Saves one version under a new id for the signed-in user and waits until the store is done,
    // so the caller can look the session up at once.
    QUuid record(const QString& original, const QString& output) {
        const QUuid id = QUuid::createUuid();
        QCoro::waitFor(container().historyStore().recordVersion(
            output, RewriteTone::casual, RewriteGenerationReason::initial, id,
            container().authStore().user()->id, original));
        return id;
    }

    // Declared first because settings_ takes its path from it, and so destroyed last, after the
    // members that use files in the folder.
    QTemporaryDir home_;
    QSettings settings_{home_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    MemoryVault vault_;
    EventLog analytics_;
    devserver::DevServer server_;
    QList<QUrl> opened_;
    std::unique_ptr<AppContainer> containerPtr_;
    std::unique_ptr<MainWindowBridge> bridgePtr_;
    std::unique_ptr<MainWindow> windowPtr_;
};

TEST_F(MainWindowBridgeTest, CopyLatestPutsTheExactTextOnTheClipboardWithItsHud) {
    // The outer spaces and the line break are there so that trimming or reflowing the text would
    // break the comparison.
    const QString output = QStringLiteral("  Exactly this,\nwith its line break. ");
    const QUuid id = record(QStringLiteral("original"), output);
    // Known other text goes in first, so a clipboard left over from earlier cannot satisfy the
    // wait.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    window().shell()->copyLatest(*container().historyStore().session(id, container().authStore().user()->id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == output; }, timeoutMs));
    EXPECT_EQ(hudMessage(), QStringLiteral("Copied latest version"));
}

TEST_F(MainWindowBridgeTest, DeletingTheShownSessionReturnsHome) {
    const QString userId = container().authStore().user()->id;
    const QUuid id = record(QStringLiteral("original"), QStringLiteral("output"));
    container().setSelectedSection(AppSection::history(id));
    // Checked before the deletion, as otherwise a shell that never left home would pass the final
    // checks.
    ASSERT_EQ(window().shell()->selectedSection(), AppSection::history(id));

    window().shell()->requestDeletion(*container().historyStore().session(id, userId));
    QMessageBox* dialog = window().shell()->deleteConfirmation();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QAbstractButton*>(QStringLiteral("confirmDeleteButton"))->click();
    // The id is looked up again on each poll, and an empty result means that the container's store
    // has dropped the session.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !container().historyStore().session(id, userId); }, timeoutMs));
    // The deletion is reported once its save is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hudMessage() == QStringLiteral("History session deleted"); },
                                timeoutMs));
    EXPECT_EQ(container().selectedSection(), AppSection::home());
    EXPECT_EQ(window().shell()->selectedSection(), AppSection::home());
}

TEST_F(MainWindowBridgeTest, TheBillingCardReportsThroughTheContainersAnalytics) {
    NativeBilling billing;
    billing.plan = QStringLiteral("free");
    billing.upgradeUrl = QStringLiteral("https://billing.example/upgrade");
    UsageBillingCard card(*bridgePtr_, billing, QStringLiteral("settings"));
    card.show();
    // There is no wait here, so the event must be recorded by the time show() returns.
    EXPECT_TRUE(analytics_.events.contains(QStringLiteral("upgrade_viewed:settings")));
    card.billingButton()->click();
    // The fixture's opener stores the link instead of starting a browser. Comparing whole lists
    // also proves that one click opens one link.
    EXPECT_EQ(opened_, QList<QUrl>{QUrl(QStringLiteral("https://billing.example/upgrade"))});
}

}  // namespace
