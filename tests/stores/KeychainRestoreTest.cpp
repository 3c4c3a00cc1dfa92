// The session token through the desktop's real Secret Service: signed in once, restored by the
// next launch, gone after signing out.
#include <gtest/gtest.h>

#include <QUuid>

#include "ManualClock.h"
#include "StoreTestSupport.h"
#include "stores/AuthStore.h"

namespace tavlen {
namespace {

TEST(KeychainRestoreTest, ARelaunchRestoresTheSessionFromTheSecretService) {
    ServiceDouble service;
    TemporarySettings settings;
    RecordingAnalytics analytics;
    ManualClock clock;
    UrlCatcher browser;
    // A service name of this test's own, so that no real session is touched.
    KeychainTokenVault vault(KeychainService(
        "tavlen-store-test-" + QUuid::createUuid().toString(QUuid::Id128), KeychainService::kAccount));
    const auto launch = [&] {
        return std::make_unique<AuthStore>(service.authClient(), vault, browser.opener(), analytics,
                                           settings.settings, clock);
    };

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

}  // namespace
}  // namespace tavlen
