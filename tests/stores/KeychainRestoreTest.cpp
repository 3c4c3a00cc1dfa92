// The session token through the desktop's real Secret Service: signed in once, restored by the
// next launch, gone after signing out; checked with the service while the UI thread is busy.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <utility>

#include "ManualClock.h"
#include "StoreTestSupport.h"
#include "platform/CrossThread.h"
#include "services/ServiceThread.h"
#include "stores/AuthStore.h"

namespace tavlen {
namespace {

// Keeps this thread busy, running none of its events, until `done` holds; false once it looks hung.
bool staysBusyUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(kHangAfterMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::yieldCurrentThread();
    }
    return true;
}

// Holds the service thread, as a keyring slow to give its first answer holds it at start-up, until
// released; a test that gives up releases it on its way out.
class ServiceThreadHold {
public:
    ServiceThreadHold() {
        QMetaObject::invokeMethod(&serviceThreadHome(),
                                  crossThread([released = released_] { released->acquire(); }));
    }
    ~ServiceThreadHold() { release(); }
    ServiceThreadHold(const ServiceThreadHold&) = delete;
    ServiceThreadHold& operator=(const ServiceThreadHold&) = delete;

    void release() {
        if (!std::exchange(isReleased_, true)) {
            released_->release();
        }
    }

private:
    const std::shared_ptr<std::binary_semaphore> released_ = std::make_shared<std::binary_semaphore>(0);
    bool isReleased_ = false;
};

class KeychainRestoreTest : public testing::Test {
protected:
    std::unique_ptr<AuthStore> launch() {
        return std::make_unique<AuthStore>(service.authClient(), vault, browser.opener(), analytics,
                                           settings.settings, clock);
    }
    // What a read prepared now finds, run on this thread.
    std::optional<QString> readNow() { return QCoro::waitFor(vault.prepareRead()()); }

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

// A quit at start-up while the keyring holds up the service thread: the store and the vault are
// gone before that thread comes to the kept session's check, which still reads the token (the
// answer read ahead) and asks the service, touching neither; its answer is dropped. The vault's
// place is taken by another's, of an item that holds nothing, as freed memory is taken again: a
// check that still read through the vault it was started with would find no token there.
TEST_F(KeychainRestoreTest, AQuitBeforeTheServiceThreadComesToTheCheckLeavesTheCheckSound) {
    const QString token = QString::fromStdString(service.control().issueSession().token);
    QCoro::waitFor(vault.save(token));
    ServiceThreadHold hold;
    std::optional<KeychainTokenVault> quitting(std::in_place,
                                               KeychainService(keychainService, KeychainService::kAccount));
    quitting->readAhead();
    auto store = std::make_unique<AuthStore>(service.authClient(), *quitting, browser.opener(), analytics,
                                             settings.settings, clock);
    QCoro::Task<> restoring = store->restoreInitialSession();
    store.reset();
    quitting.reset();
    quitting.emplace(KeychainService(keychainService + "-empty", KeychainService::kAccount));
    hold.release();

    QCoro::waitFor(std::move(restoring));
    const auto checks = service.control().requests("/api/native/me");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("authorization"), "Bearer " + token.toStdString());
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
    EXPECT_EQ(readNow(), QStringLiteral("token-a")) << "read again, not ahead";
    EXPECT_EQ(readNow(), QStringLiteral("token-b"));

    vault.readAhead();
    QCoro::waitFor(vault.save(QStringLiteral("token-c")));
    EXPECT_EQ(readNow(), QStringLiteral("token-c"));

    vault.readAhead();
    QCoro::waitFor(vault.remove());
    EXPECT_EQ(readNow(), std::nullopt);
}

}  // namespace
}  // namespace tavlen
