/*
 * Follows a usage report through fetching, retrying after failures, cancelling and clearing at
 * sign-out. Requests go to the shared service double, where a test scripts failures and later
 * reads what was received, while retry delays run on a clock the tests advance by hand. SetUp
 * signs in first, because the store sends nothing without a session. Replies arrive through the
 * event loop, so a test has to wait after refresh() before it reads a result, whereas the loading
 * state and a cancelled retry show at once.
 */
#include <gtest/gtest.h>

#include "ManualClock.h"
#include "StoreTestSupport.h"
#include "stores/AuthStore.h"
#include "stores/UsageStatsStore.h"

namespace tavlen {
namespace {

class UsageStatsStoreTest : public testing::Test {
protected:
    // The token has to be in the vault before the session is restored from it. A fatal failure
    // here keeps the test body from running.
    void SetUp() override {
        vault.stored = QString::fromStdString(service.control().issueSession().token);
        QCoro::waitFor(auth.restoreInitialSession());
        ASSERT_TRUE(auth.hasSession());
    }
    std::vector<devserver::RecordedRequest> fetches() {
        return service.control().requests("/api/native/usage");
    }
    // Waits for the fetch in flight to end, then for the retry it scheduled, if any.
    void waitForFetch() {
        ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    }

    ServiceDouble service;
    TemporarySettings settings;
    MemoryTokenVault vault;
    RecordingAnalytics analytics;
    ManualClock clock;
    UrlCatcher browser;
    AuthStore auth{service.authClient(), vault, browser.opener(), analytics, settings.settings, clock};
    // Read through the lambda below each time the store asks, so assigning this member changes the
    // zone of the next fetch.
    QString timeZone = "Europe/Berlin";
    UsageStatsStore store{auth, service.authClient(), clock, [this] { return timeZone; }};
};

TEST_F(UsageStatsStoreTest, FetchesTheReportInTheTimeZoneCurrentAtEachFetch) {
    store.refresh(false);
    EXPECT_TRUE(store.isLoading());
    waitForFetch();
    ASSERT_TRUE(store.stats().has_value());
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    EXPECT_EQ(store.stats()->billing->quotaLimit, 50);

    timeZone = "America/New_York";
    store.refresh(true);
    waitForFetch();
    ASSERT_EQ(fetches().size(), 2u);
    EXPECT_EQ(fetches()[0].query.at("timeZone"), "Europe/Berlin");
    EXPECT_EQ(fetches()[1].query.at("timeZone"), "America/New_York");
    EXPECT_EQ(fetches()[1].header("authorization"), "Bearer " + auth.token()->toStdString());
}

TEST_F(UsageStatsStoreTest, AFailingServiceIsRetried15SecondsApartThreeTimes) {
    // Six failures cover the five fetches the test sets off: the first, three retries and the one
    // after the final refresh. The answers differ but the message must not, so the text of the 402
    // stays hidden.
    service.control().script("/api/native/usage",
                             {answer(500), answer(402, R"({"error":{"message":"Quota used up."}})"),
                              droppedConnection(), droppedConnection(), answer(503), answer(503)});
    store.refresh(false);
    for (int attempt = 1; attempt <= UsageStatsStore::maxRetryAttempts; ++attempt) {
        waitForFetch();
        EXPECT_EQ(store.errorMessage(), "Unable to connect to the server.") << attempt;
        EXPECT_EQ(store.retryAttempt(), attempt);
        EXPECT_FALSE(store.hasExhaustedRetries());
        ASSERT_EQ(clock.sleepers(), 1);
        // Makes the retry due; the wait after it lets the event loop start that fetch before the
        // next pass waits for its end.
        clock.advance(UsageStatsStore::retryDelay);
        ASSERT_TRUE(waitUntil([&] { return store.isLoading(); }));
    }
    // The fourth fetch is the last: the count stays at 3 and no sleeper is left.
    waitForFetch();
    EXPECT_TRUE(store.hasExhaustedRetries());
    EXPECT_EQ(store.retryAttempt(), 3);
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_EQ(clock.requestedSleeps, QList<std::chrono::milliseconds>(3, UsageStatsStore::retryDelay));
    EXPECT_FALSE(store.stats().has_value());

    // A refresh by the dashboard starts again with a fresh count.
    store.refresh(false);
    waitForFetch();
    EXPECT_FALSE(store.hasExhaustedRetries());
    EXPECT_EQ(store.retryAttempt(), 1);
}

TEST_F(UsageStatsStoreTest, ARefreshDuringAPendingRetryCancelsIt) {
    service.control().script("/api/native/usage", {answer(500)});
    store.refresh(false);
    waitForFetch();
    ASSERT_EQ(clock.sleepers(), 1);

    store.refresh(false);
    // Checked before the event loop runs again: the old retry and its count go inside refresh()
    // itself.
    EXPECT_EQ(store.retryAttempt(), 0);
    EXPECT_EQ(clock.sleepers(), 0);
    waitForFetch();
    EXPECT_TRUE(store.stats().has_value());
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    // Moves past the moment the cancelled retry was due, which would have brought a third fetch.
    clock.advance(UsageStatsStore::retryDelay);
    EXPECT_EQ(fetches().size(), 2u);
}

TEST_F(UsageStatsStoreTest, OnlyAForcedRefreshReplacesARunningFetch) {
    store.refresh(false);
    // Ignored, as a fetch is already running; the forced refresh below cancels that fetch and
    // starts its own.
    store.refresh(false);
    EXPECT_TRUE(store.isLoading());
    store.refresh(true);
    waitForFetch();
    EXPECT_TRUE(store.stats().has_value());
    // The first fetch was cancelled before or after it reached the service; the second was never sent.
    EXPECT_LE(fetches().size(), 2u);
    EXPECT_GE(fetches().size(), 1u);
}

// The plan cards read the account's billing, so a refresh of the report brings the account too.
TEST_F(UsageStatsStoreTest, EachRefreshAlsoFetchesTheAccountWhosePlanTheCardsShow) {
    ASSERT_TRUE(auth.user()->billing);
    devserver::UserUpdate used;
    used.quotaUsed = auth.user()->billing->quotaUsed + 3;
    service.control().updateUser(used);
    store.refresh(true);
    // The account and the report arrive by separate requests, so each is waited for on its own.
    ASSERT_TRUE(waitUntil([&] { return auth.user()->billing->quotaUsed == *used.quotaUsed; }));
    waitForFetch();
    EXPECT_TRUE(store.stats().has_value());

    // An account the service no longer accepts ends the session.
    service.control().script("/api/native/me", {answer(401)});
    store.refresh(true);
    ASSERT_TRUE(waitUntil([&] { return !auth.hasSession(); }));
    EXPECT_EQ(auth.errorMessage(), AuthStore::expiredSessionMessage());
    EXPECT_EQ(vault.stored, std::nullopt);
}

TEST_F(UsageStatsStoreTest, SigningOutClearsTheReportAtOnce) {
    store.refresh(false);
    waitForFetch();
    ASSERT_TRUE(store.stats().has_value());
    // Leaves the store with an old report, an error and a pending retry all at once, so that
    // signing out has each of them to clear.
    service.control().script("/api/native/usage", {answer(500)});
    store.refresh(true);
    waitForFetch();
    ASSERT_EQ(clock.sleepers(), 1);
    EXPECT_TRUE(store.stats().has_value());  // the last good report stays under the error

    QCoro::waitFor(auth.signOut());
    EXPECT_EQ(store.stats(), std::nullopt);
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    EXPECT_EQ(store.retryAttempt(), 0);
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(clock.sleepers(), 0);

    const std::size_t before = fetches().size();
    store.refresh(true);
    EXPECT_EQ(fetches().size(), before);
    EXPECT_EQ(store.stats(), std::nullopt);
}

}  // namespace
}  // namespace tavlen
