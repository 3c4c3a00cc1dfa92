// The session token through the desktop's real Secret Service: signed in once, restored by the
// next launch, gone after signing out; checked with the service while the UI thread is busy.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

#include <functional>

#include "ManualClock.h"
#include "StoreTestSupport.h"
#include "stores/AuthStore.h"

namespace tavlen {
namespace {

// Keeps this thread busy, running none of its events, until `done` holds; false after five seconds.
bool staysBusyUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::yieldCurrentThread();
    }
    return true;
}

class KeychainRestoreTest : public testing::Test {
protected:
    std::unique_ptr<AuthStore> launch() {
        return std::make_unique<AuthStore>(service.authClient(), vault, browser.opener(), analytics,
                                           settings.settings, clock);
    }

    ServiceDouble service;
    TemporarySettings settings;
    RecordingAnalytics analytics;
    ManualClock clock;
    UrlCatcher browser;
    // A service name of this test's own, so that no real session is touched.
    const QString keychainService = "tavlen-store-test-" + QUuid::createUuid().toString(QUuid::Id128);
    KeychainTokenVault vault{KeychainService(keychainService, KeychainService::kAccount)};
};

TEST_F(KeychainRestoreTest, ARelaunchRestoresTheSessionFromTheSecretService) {
    service.control().script("/api/native/poll", stillPending());
    auto first = launch();
    first->startBrowserSignIn("/login");
    ASSERT_EQ(browser.opened.size(), 1);
    QCoro::waitFor(first->handleCallback(visit(browser.opened[0])));
    ASSERT_TRUE(first->hasSession()) << first->errorMessage().value_or("").toStdString();
    const QString token = *first->token();
    first.reset();

    auto relaunched = launch();
    QCoro::waitFor(relaunched->restoreInitialSession());
    ASSERT_TRUE(relaunched->hasSession());
    EXPECT_EQ(relaunched->token(), token);
    EXPECT_EQ(relaunched->user()->id, "user-1");

    QCoro::waitFor(relaunched->signOut());
    relaunched.reset();
    auto afterSignOut = launch();
    QCoro::waitFor(afterSignOut->restoreInitialSession());
    EXPECT_FALSE(afterSignOut->hasSession());
    EXPECT_FALSE(afterSignOut->isOffline());
    EXPECT_EQ(service.control().requests("/api/native/me").size(), 1u);
}

// At start-up the UI thread is busy building the main window while the kept session is checked.
TEST_F(KeychainRestoreTest, TheKeptSessionGoesToTheServiceWhileTheUiThreadIsBusy) {
    QCoro::waitFor(vault.save(QString::fromStdString(service.control().issueSession().token)));
    const auto store = launch();

    QCoro::Task<> restoring = store->restoreInitialSession();
    EXPECT_TRUE(staysBusyUntil([&] { return !service.control().requests("/api/native/me").empty(); }));
    QCoro::waitFor(std::move(restoring));
    EXPECT_TRUE(store->hasSession());
    QCoro::waitFor(vault.remove());
}

// The program reads the token ahead at start, before the stores that ask for it exist. The next
// read takes that answer (what was stored when it was asked for), unless the vault itself saved or
// removed the token meanwhile.
TEST_F(KeychainRestoreTest, ATokenReadAheadIsTheNextReadsAnswerUnlessTheVaultChangedItMeanwhile) {
    const KeychainService sameItem(keychainService, KeychainService::kAccount);
    QCoro::waitFor(vault.save(QStringLiteral("token-a")));

    vault.readAhead();
    QCoro::waitFor(sameItem.save(QStringLiteral("token-b")));
    EXPECT_EQ(QCoro::waitFor(vault.read()), QStringLiteral("token-a")) << "read again, not ahead";
    EXPECT_EQ(QCoro::waitFor(vault.read()), QStringLiteral("token-b"));

    vault.readAhead();
    QCoro::waitFor(vault.save(QStringLiteral("token-c")));
    EXPECT_EQ(QCoro::waitFor(vault.read()), QStringLiteral("token-c"));

    vault.readAhead();
    QCoro::waitFor(vault.remove());
    EXPECT_EQ(QCoro::waitFor(vault.read()), std::nullopt);
}

}  // namespace
}  // namespace tavlen
