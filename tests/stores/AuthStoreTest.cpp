#include <gtest/gtest.h>

#include <QUrlQuery>

#include "ManualClock.h"
#include "StoreTestSupport.h"
#include "stores/AuthStore.h"

namespace tavlen {
namespace {

using namespace std::chrono_literals;

class AuthStoreTest : public testing::Test {
protected:
    std::unique_ptr<AuthStore> makeStore() {
        return std::make_unique<AuthStore>(service.authClient(), vault, browser.opener(), analytics,
                                           settings.settings, clock);
    }
    // Lets the poll loop run until it waits, then moves the clock past that wait.
    void runOnePoll() {
        ASSERT_TRUE(waitUntil([&] { return clock.sleepers() > 0 || store->hasSession(); }));
        clock.advance(AuthStore::pendingPollInterval);
    }
    QUrl startSignIn(const QString& path = "/login", std::optional<QString> flow = std::nullopt) {
        const qsizetype before = browser.opened.size();
        store->startBrowserSignIn(path, flow);
        EXPECT_EQ(browser.opened.size(), before + 1);
        return browser.opened.value(before);
    }
    bool pendingKeysStored() { return settings.settings.contains(PendingSignIn::stateKey); }
    std::size_t requestsTo(const char* path) { return service.control().requests(path).size(); }

    ServiceDouble service;
    TemporarySettings settings;
    MemoryTokenVault vault;
    RecordingAnalytics analytics;
    ManualClock clock;
    UrlCatcher browser;
    std::unique_ptr<AuthStore> store = makeStore();
};

TEST_F(AuthStoreTest, SignInPageCarriesTheChallengeAndTheFlow) {
    const QUrl login = startSignIn();
    EXPECT_EQ(login.path(), "/login");
    const QUrlQuery query(login);
    EXPECT_EQ(query.queryItems().size(), 3);
    EXPECT_EQ(query.queryItemValue("client"), "macos");
    EXPECT_EQ(query.queryItemValue("state").size(), 22);
    EXPECT_EQ(query.queryItemValue("code_challenge").size(), 43);
    EXPECT_EQ(settings.settings.value(PendingSignIn::stateKey).toString(), query.queryItemValue("state"));
    EXPECT_EQ(settings.settings.value(PendingSignIn::verifierKey).toString().size(), 43);
    EXPECT_EQ(settings.settings.value(PendingSignIn::startedAtKey).toDouble(),
              clock.now().toMSecsSinceEpoch() / 1000.0);
    EXPECT_EQ(store->pendingAuthMessage(), "Waiting for browser sign-in...");

    const QUrl signup = startSignIn("/signup", QString("signup"));
    EXPECT_EQ(signup.path(), "/signup");
    EXPECT_EQ(QUrlQuery(signup).queryItemValue("auth_flow"), "signup");
    EXPECT_NE(QUrlQuery(signup).queryItemValue("state"), query.queryItemValue("state"));
}

TEST_F(AuthStoreTest, SignInCompletesThroughTheCallback) {
    service.control().script("/api/native/poll", stillPending());
    const QUrl callback = visit(startSignIn());
    QCoro::waitFor(store->handleCallback(callback));

    ASSERT_TRUE(store->hasSession()) << store->errorMessage().value_or("").toStdString();
    EXPECT_EQ(store->user()->id, "user-1");
    EXPECT_EQ(vault.stored, store->token());
    EXPECT_EQ(analytics.identified, QStringList{"user-1"});
    EXPECT_FALSE(pendingKeysStored());
    EXPECT_EQ(store->pendingAuthMessage(), std::nullopt);
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(store->errorMessage(), std::nullopt);

    // The poll loop ended with the sign-in; a second use of the same callback is refused quietly.
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 0; }));
    QCoro::waitFor(store->handleCallback(callback));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// The desktop may hand over the same link twice (a reloaded page, a second copy passing it on):
// the code can be exchanged only once, so the copy must not replace the exchange already running.
TEST_F(AuthStoreTest, ACallbackDeliveredAgainDuringItsExchangeSignsInOnce) {
    service.control().script("/api/native/poll", stillPending());
    vault.holdSaves = true;
    const QUrl callback = visit(startSignIn());
    QCoro::Task<> first = store->handleCallback(callback);
    ASSERT_TRUE(waitUntil([&] { return vault.heldSaves > 0; }));  // the service has granted it

    QCoro::Task<> again = store->handleCallback(callback);
    vault.releaseSaves();
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(again));

    EXPECT_TRUE(store->hasSession());
    EXPECT_EQ(vault.stored, store->token());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(requestsTo("/api/native/exchange"), 1u);
}

// The poll and the callback race for the same grant; the one that loses has not failed the sign-in.
TEST_F(AuthStoreTest, AnExchangeThatLosesToThePollShowsNoError) {
    const QUrl page = startSignIn();
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() > 0; }));
    const QUrl callback = visit(page);
    vault.holdSaves = true;
    clock.advance(AuthStore::pendingPollInterval);
    ASSERT_TRUE(waitUntil([&] { return vault.heldSaves > 0; }));  // the poll has the session

    QCoro::Task<> exchange = store->handleCallback(callback);
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }));  // refused: the grant is spent
    vault.releaseSaves();
    QCoro::waitFor(std::move(exchange));
    ASSERT_TRUE(waitUntil([&] { return store->hasSession(); }));

    EXPECT_EQ(requestsTo("/api/native/exchange"), 1u);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    QCoro::waitFor(store->signOut());
    EXPECT_EQ(store->errorMessage(), std::nullopt);  // nothing stale on the sign-in screen
}

TEST_F(AuthStoreTest, SignInCompletesThroughPollingAlone) {
    service.control().script("/api/native/poll", {answer(500)});
    const QUrl page = startSignIn();
    runOnePoll();  // the scripted failure counts as an attempt; polling goes on
    visit(page);
    for (int attempt = 0; attempt < 3 && !store->hasSession(); ++attempt) {
        runOnePoll();
    }
    ASSERT_TRUE(waitUntil([&] { return store->hasSession(); }));
    EXPECT_EQ(store->user()->id, "user-1");
    EXPECT_EQ(vault.stored, store->token());
    EXPECT_FALSE(pendingKeysStored());
    for (std::chrono::milliseconds wait : clock.requestedSleeps) {
        EXPECT_EQ(wait, AuthStore::pendingPollInterval);
    }
}

TEST_F(AuthStoreTest, PollingGivesUpAfter300Attempts) {
    startSignIn();
    for (int attempt = 0; attempt < AuthStore::maxPollAttempts; ++attempt) {
        runOnePoll();
    }
    ASSERT_TRUE(waitUntil([&] { return store->errorMessage().has_value(); }));
    EXPECT_EQ(store->errorMessage(), "Sign-in timed out. Start again from Login or Create Account.");
    EXPECT_EQ(requestsTo("/api/native/poll"), 300u);
    EXPECT_FALSE(pendingKeysStored());
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(AuthStoreTest, CallbacksThatDoNotMatchThePendingSignInAreRefused) {
    service.control().script("/api/native/poll", stillPending());
    const QUrl good = visit(startSignIn());
    const QString state = QUrlQuery(good).queryItemValue("state");
    struct Case {
        QString url;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"other://auth/callback?code=x&state=" + state, std::nullopt},
        {"vivurevavo://auth/back?code=x&state=" + state, std::nullopt},
        {"vivurevavo://auth/callback?state=" + state, "Invalid native auth callback."},
        {"vivurevavo://auth/callback?code&state=" + state, "Invalid native auth callback."},
        {"vivurevavo://auth/callback?code=x&state=other", "Invalid native auth callback."},
    };
    for (const Case& c : cases) {
        QCoro::waitFor(store->handleCallback(QUrl(c.url)));
        EXPECT_EQ(store->errorMessage(), c.message) << c.url.toStdString();
        EXPECT_FALSE(store->hasSession());
        store->startBrowserSignIn("/login");  // a fresh pending sign-in clears the message
        settings.settings.setValue(PendingSignIn::stateKey, state);
    }
    EXPECT_EQ(requestsTo("/api/native/exchange"), 0u);

    store->cancelBrowserSignIn();
    QCoro::waitFor(store->handleCallback(good));
    EXPECT_EQ(store->errorMessage(), "Invalid native auth callback.");
}

TEST_F(AuthStoreTest, AFailedExchangeShowsTheServiceTextAndPollingGoesOn) {
    service.control().script("/api/native/exchange",
                             {answer(400, R"({"error":{"message":"Code expired."}})")});
    service.control().script("/api/native/poll", stillPending());
    const QUrl page = startSignIn();
    // The first poll's look at the kept session shows as loading too; it is left to end first, as
    // the browser takes far longer than it does, so that the exchange's end is what is seen.
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() > 0; }));
    QCoro::waitFor(store->handleCallback(visit(page)));
    EXPECT_EQ(store->errorMessage(), "Code expired.");
    EXPECT_FALSE(store->isLoading());
    for (int attempt = 0; attempt <= 10 && !store->hasSession(); ++attempt) {
        runOnePoll();
    }
    ASSERT_TRUE(waitUntil([&] { return store->hasSession(); }));
}

TEST_F(AuthStoreTest, ARelaunchRestoresTheStoredSession) {
    vault.stored = QString::fromStdString(service.control().issueSession().token);
    store = makeStore();
    QCoro::waitFor(store->restoreInitialSession());
    EXPECT_TRUE(store->hasRestoredInitialSession());
    ASSERT_TRUE(store->hasSession());
    EXPECT_EQ(store->user()->id, "user-1");
    EXPECT_TRUE(store->shouldShowOnboarding());
    EXPECT_FALSE(store->isLoading());
    const auto checks = service.control().requests("/api/native/me");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("authorization"), "Bearer " + vault.stored->toStdString());
}

// The analytics identity outlives the program: a launch that finds no session to check is signed
// out in its events too, whatever user an earlier run left there; one that has a session to check
// leaves that user's identity alone.
TEST_F(AuthStoreTest, ALaunchWithoutAKeptSessionForgetsAnAnalyticsUser) {
    struct Case {
        const char* name;
        bool stored;
        bool keyringFails;
        std::vector<devserver::ScriptedResponse> meAnswers;
        int forgets;
    };
    const Case cases[] = {
        {"nothing stored", false, false, {}, 1},
        {"a keyring that cannot be read", true, true, {}, 1},
        {"a kept session", true, false, {}, 0},
        {"a kept session the service cannot check now", true, false, {answer(503)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.control().reset();
        vault.stored = c.stored
                           ? std::optional(QString::fromStdString(service.control().issueSession().token))
                           : std::nullopt;
        vault.failReads = c.keyringFails;
        service.control().script("/api/native/me", c.meAnswers);
        store = makeStore();
        const int forgetsBefore = analytics.forgets;
        QCoro::waitFor(store->restoreInitialSession());
        EXPECT_EQ(analytics.forgets - forgetsBefore, c.forgets);
    }
}

// Only the program holds a sign-in the keyring could not take: when it ends, the next launch
// starts signed out, and the analytics identity, which outlives the program, must too.
TEST_F(AuthStoreTest, ASessionHeldInMemoryOnlyEndsItsAnalyticsUserWithTheProgram) {
    struct Case {
        const char* name;
        bool keyringFails;
        bool signedOut;
        int resetsAtTheEnd;
    };
    const Case cases[] = {
        {"kept in the keyring", false, false, 0},
        {"held in memory only", true, false, 1},
        {"held in memory only, then signed out", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vault.stored.reset();
        vault.failSaves = c.keyringFails;
        store = makeStore();
        service.control().script("/api/native/poll", stillPending());
        QCoro::waitFor(store->handleCallback(visit(startSignIn())));
        ASSERT_TRUE(store->hasSession()) << store->errorMessage().value_or("").toStdString();
        if (c.signedOut) {
            QCoro::waitFor(store->signOut());
        }
        const int resetsBefore = analytics.resets;
        store.reset();
        EXPECT_EQ(analytics.resets - resetsBefore, c.resetsAtTheEnd);
    }
}

TEST_F(AuthStoreTest, OnlyARejectedTokenEndsTheStoredSession) {
    struct Case {
        const char* name;
        std::vector<devserver::ScriptedResponse> meAnswers;
        bool signedOut;
    };
    const Case cases[] = {
        {"401", {answer(401)}, true},
        {"403", {answer(403)}, true},
        {"503", {answer(503)}, false},
        // The check is a GET, which the network layer may try a second time: both tries drop.
        {"dropped connection", {droppedConnection(), droppedConnection()}, false},
        {"undecodable answer", {answer(200, "<html>")}, false},
    };
    for (const Case& c : cases) {
        service.control().reset();
        const QString token = QString::fromStdString(service.control().issueSession().token);
        vault.stored = token;
        service.control().script("/api/native/me", c.meAnswers);
        store = makeStore();
        const int resetsBefore = analytics.resets;
        QCoro::waitFor(store->restoreInitialSession());
        EXPECT_FALSE(store->hasSession()) << c.name;
        EXPECT_EQ(store->errorMessage(), std::nullopt) << c.name;
        EXPECT_EQ(vault.stored.has_value(), !c.signedOut) << c.name;
        // The analytics identity was the refused session's user's, kept by the SDK since then.
        EXPECT_EQ(analytics.resets - resetsBefore, c.signedOut ? 1 : 0) << c.name;
        EXPECT_EQ(store->isOffline(), !c.signedOut) << c.name;
        if (c.signedOut) {
            continue;
        }
        // The kept session is checked again after a while and comes back once the service answers.
        ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; })) << c.name;
        EXPECT_EQ(clock.requestedSleeps.last(), AuthStore::firstRestoreRetry);
        clock.advance(AuthStore::firstRestoreRetry);
        ASSERT_TRUE(waitUntil([&] { return store->hasSession(); })) << c.name;
        EXPECT_EQ(store->token(), token);
        EXPECT_FALSE(store->isOffline());
    }
}

TEST_F(AuthStoreTest, ACheckAgainAfterAnOutageSignsInOrOutWithoutTheUser) {
    struct Case {
        const char* name;
        // What the service answers to the checks after the first, which found it down.
        std::vector<devserver::ScriptedResponse> laterAnswers;
        int waits;
        bool signedIn;
    };
    const Case cases[] = {
        {"answers at once", {}, 1, true},
        {"still down once more", {answer(502)}, 2, true},
        {"401", {answer(401)}, 1, false},
        {"403", {answer(403)}, 1, false},
    };
    for (const Case& c : cases) {
        service.control().reset();
        clock.requestedSleeps.clear();
        const QString token = QString::fromStdString(service.control().issueSession().token);
        vault.stored = token;
        std::vector<devserver::ScriptedResponse> answers{answer(503)};
        answers.insert(answers.end(), c.laterAnswers.begin(), c.laterAnswers.end());
        service.control().script("/api/native/me", answers);
        store = makeStore();
        QCoro::waitFor(store->restoreInitialSession());
        ASSERT_TRUE(store->isOffline()) << c.name;

        // Each wait doubles while the service stays down; nobody signs in by hand meanwhile.
        std::chrono::seconds wait = AuthStore::firstRestoreRetry;
        for (int check = 0; check < c.waits; ++check, wait *= 2) {
            ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; })) << c.name;
            EXPECT_EQ(clock.requestedSleeps.last(), wait) << c.name;
            clock.advance(wait);
        }
        ASSERT_TRUE(waitUntil([&] { return !store->isOffline(); })) << c.name;
        EXPECT_EQ(store->hasSession(), c.signedIn) << c.name;
        EXPECT_EQ(vault.stored.has_value(), c.signedIn) << c.name;
        EXPECT_TRUE(browser.opened.isEmpty()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 0; })) << c.name;
        EXPECT_EQ(service.control().requests("/api/native/me").size(), std::size_t(c.waits) + 1) << c.name;
    }
}

// Another copy signed out, or the keyring lost the item, while the service was down.
TEST_F(AuthStoreTest, ACheckAgainThatFindsNothingStoredEndsOfflineForTheSignInScreen) {
    vault.stored = QString::fromStdString(service.control().issueSession().token);
    service.control().script("/api/native/me", {answer(503)});
    QCoro::waitFor(store->restoreInitialSession());
    ASSERT_TRUE(store->isOffline());
    vault.stored.reset();
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
    clock.advance(AuthStore::firstRestoreRetry);
    ASSERT_TRUE(waitUntil([&] { return !store->isOffline(); }));
    EXPECT_FALSE(store->hasSession());
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 0; }));
    EXPECT_EQ(requestsTo("/api/native/me"), 1u);
}

// No keyring on the desktop is not an outage: the service is asked nothing about a session it
// never saw, the user signs in, and the token lives in memory only.
TEST_F(AuthStoreTest, WithoutAUsableKeyringTheUserStillSignsInForThisRunOnly) {
    vault.stored = "left-by-an-earlier-run";
    vault.failReads = true;
    vault.failSaves = true;
    QCoro::waitFor(store->restoreInitialSession());
    EXPECT_TRUE(store->hasRestoredInitialSession());
    EXPECT_FALSE(store->hasSession());
    EXPECT_FALSE(store->isOffline());
    EXPECT_TRUE(store->isKeyringUnavailable());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_EQ(requestsTo("/api/native/me"), 0u);

    service.control().script("/api/native/poll", stillPending());
    QCoro::waitFor(store->handleCallback(visit(startSignIn())));
    ASSERT_TRUE(store->hasSession()) << store->errorMessage().value_or("").toStdString();
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_TRUE(store->isKeyringUnavailable());
    EXPECT_EQ(vault.stored, "left-by-an-earlier-run");
    QCoro::waitFor(store->signOut());
    EXPECT_FALSE(store->hasSession());

    // Once the keyring works again, the next sign-in is kept there.
    vault.failSaves = false;
    QCoro::waitFor(store->handleCallback(visit(startSignIn())));
    ASSERT_TRUE(store->hasSession());
    EXPECT_FALSE(store->isKeyringUnavailable());
    EXPECT_EQ(vault.stored, store->token());
}

TEST_F(AuthStoreTest, RetryNowChecksTheKeptSessionAtOnceAndRestartsTheBackOff) {
    const QString token = QString::fromStdString(service.control().issueSession().token);
    vault.stored = token;
    service.control().script("/api/native/me", {answer(503), answer(503), answer(503)});
    QCoro::waitFor(store->restoreInitialSession());
    ASSERT_TRUE(store->isOffline());
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
    clock.advance(AuthStore::firstRestoreRetry);
    // The second check fails too, so the back-off has doubled.
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1 && requestsTo("/api/native/me") == 2; }));
    EXPECT_EQ(clock.requestedSleeps.last(), 2 * AuthStore::firstRestoreRetry);

    // Retry now: checked without waiting; the failure starts over from the first wait and the
    // pending doubled wait no longer fires.
    store->retrySessionCheckNow();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/native/me") == 3 && clock.sleepers() == 1; }));
    EXPECT_EQ(clock.requestedSleeps.last(), AuthStore::firstRestoreRetry);
    EXPECT_TRUE(store->isOffline());

    // The service is back: the next retry signs the user in without any other action.
    store->retrySessionCheckNow();
    ASSERT_TRUE(waitUntil([&] { return store->hasSession(); }));
    EXPECT_EQ(store->token(), token);
    EXPECT_FALSE(store->isOffline());
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_EQ(requestsTo("/api/native/me"), 4u);

    // Online, a retry sends nothing.
    store->retrySessionCheckNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo("/api/native/me"), 4u);
}

TEST_F(AuthStoreTest, RetryNowAfterARejectedTokenSignsOut) {
    vault.stored = QString::fromStdString(service.control().issueSession().token);
    service.control().script("/api/native/me", {answer(503), answer(401)});
    QCoro::waitFor(store->restoreInitialSession());
    ASSERT_TRUE(store->isOffline());
    store->retrySessionCheckNow();
    ASSERT_TRUE(waitUntil([&] { return !store->isOffline(); }));
    EXPECT_FALSE(store->hasSession());
    EXPECT_EQ(vault.stored, std::nullopt);
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(AuthStoreTest, SignOutForgetsTheSessionEvenWhenTheServiceIsUnreachable) {
    const QString token = QString::fromStdString(service.control().issueSession().token);
    vault.stored = token;
    QCoro::waitFor(store->restoreInitialSession());
    ASSERT_TRUE(store->hasSession());

    service.control().script("/api/native/logout", {droppedConnection()});
    QCoro::waitFor(store->signOut());
    EXPECT_FALSE(store->hasSession());
    EXPECT_EQ(store->user(), std::nullopt);
    EXPECT_EQ(store->token(), std::nullopt);
    EXPECT_EQ(vault.stored, std::nullopt);
    EXPECT_EQ(analytics.resets, 1);
    const auto logouts = service.control().requests("/api/native/logout");
    ASSERT_FALSE(logouts.empty());
    EXPECT_EQ(logouts[0].header("authorization"), "Bearer " + token.toStdString());

    store = makeStore();
    QCoro::waitFor(store->restoreInitialSession());
    EXPECT_FALSE(store->hasSession());
}

// A quit while the keyring still deletes the token ends the store: the next launch must not go on
// as the user who signed out.
TEST_F(AuthStoreTest, ASignOutCutShortByAQuitHasResetTheAnalyticsIdentity) {
    vault.stored = QString::fromStdString(service.control().issueSession().token);
    QCoro::waitFor(store->restoreInitialSession());
    ASSERT_TRUE(store->hasSession());

    vault.holdRemoves = true;
    auto signOut = store->signOut();
    store.reset();
    EXPECT_EQ(analytics.resets, 1);
    vault.releaseRemoves();
    QCoro::waitFor(std::move(signOut));
}

TEST_F(AuthStoreTest, AnAnswerArrivingAfterSignOutOrCancelIsNotApplied) {
    enum class Route { poll, callback };
    enum class Interruption { signOut, cancel };
    struct Case {
        Route route;
        Interruption interruption;
    };
    for (const Case c :
         {Case{Route::poll, Interruption::signOut}, Case{Route::poll, Interruption::cancel},
          Case{Route::callback, Interruption::signOut}, Case{Route::callback, Interruption::cancel}}) {
        store = makeStore();
        vault.holdSaves = true;
        vault.heldSaves = 0;
        vault.finishedSaves = 0;
        std::optional<QCoro::Task<>> callbackTask;
        if (c.route == Route::callback) {
            service.control().script("/api/native/poll", stillPending());
        }
        const QUrl callback = visit(startSignIn());
        if (c.route == Route::callback) {
            callbackTask = store->handleCallback(callback);
        } else {
            ASSERT_TRUE(waitUntil([&] { return vault.heldSaves > 0 || clock.sleepers() > 0; }));
            clock.advance(AuthStore::pendingPollInterval);
        }
        // The service has answered with a session and the store is storing its token.
        ASSERT_TRUE(waitUntil([&] { return vault.heldSaves > 0; }));
        if (c.interruption == Interruption::signOut) {
            QCoro::waitFor(store->signOut());
        } else {
            store->cancelBrowserSignIn();
        }
        vault.releaseSaves();
        if (callbackTask) {
            QCoro::waitFor(std::move(*callbackTask));
        }
        ASSERT_TRUE(waitUntil([&] { return vault.finishedSaves == vault.heldSaves && !store->isLoading(); }));
        const int route = static_cast<int>(c.route) * 2 + static_cast<int>(c.interruption);
        EXPECT_FALSE(store->hasSession()) << route;
        EXPECT_EQ(store->user(), std::nullopt) << route;
        EXPECT_EQ(vault.stored, std::nullopt) << route;
        EXPECT_TRUE(analytics.identified.isEmpty()) << route;
    }
}

TEST_F(AuthStoreTest, APendingSignInIsResumedAtRelaunchOnlyWhenYoungEnough) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> age;
        bool storeVerifier;
        bool resumed;
        bool keysKept;
    };
    const Case cases[] = {
        {"10 minutes old", 600s, true, true, true},
        {"16 minutes old", 960s, true, false, false},
        {"no start time", std::nullopt, true, false, false},
        {"no verifier", 600s, false, false, true},
    };
    for (const Case& c : cases) {
        settings.settings.clear();
        settings.settings.setValue(PendingSignIn::stateKey, "state-from-before");
        if (c.storeVerifier) {
            settings.settings.setValue(PendingSignIn::verifierKey, "verifier-from-before");
        }
        if (c.age) {
            settings.settings.setValue(PendingSignIn::startedAtKey,
                                       clock.now().addSecs(-c.age->count()).toMSecsSinceEpoch() / 1000.0);
        }
        store = makeStore();
        QCoro::waitFor(store->restoreInitialSession());
        EXPECT_EQ(store->pendingAuthMessage().has_value(), c.resumed) << c.name;
        EXPECT_EQ(pendingKeysStored(), c.keysKept) << c.name;
        if (c.resumed) {
            ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
            const auto polls = service.control().requests("/api/native/poll");
            ASSERT_FALSE(polls.empty());
            EXPECT_NE(polls.back().body.find("state-from-before"), std::string::npos);
        }
        EXPECT_TRUE(browser.opened.isEmpty());
    }
}

TEST_F(AuthStoreTest, ABrowserThatCannotBeOpenedEndsTheSignIn) {
    // The opener fails after the sign-in started: the sign-in stops waiting for the browser.
    browser.fails = true;
    startSignIn();
    EXPECT_TRUE(store->pendingAuthMessage().has_value());
    ASSERT_TRUE(waitUntil([&] { return store->errorMessage().has_value(); }));
    EXPECT_EQ(store->errorMessage(),
              "Could not open your browser for sign-in. Check your default browser and try again.");
    EXPECT_FALSE(pendingKeysStored());
    EXPECT_EQ(store->pendingAuthMessage(), std::nullopt);

    // A failure that arrives after a newer sign-in started leaves that one alone.
    browser.fails = false;
    startSignIn();
    browser.fails = true;
    startSignIn();
    browser.fails = false;
    startSignIn();
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->pendingAuthMessage().has_value());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_TRUE(pendingKeysStored());
}

TEST_F(AuthStoreTest, OnboardingCompletesWithTheService) {
    QCoro::waitFor(store->completeOnboarding());
    EXPECT_FALSE(store->shouldShowOnboarding());
    EXPECT_EQ(requestsTo("/api/native/onboarding/complete"), 0u);

    vault.stored = QString::fromStdString(service.control().issueSession().token);
    QCoro::waitFor(store->restoreInitialSession());
    ASSERT_TRUE(store->shouldShowOnboarding());
    QCoro::waitFor(store->completeOnboarding());
    EXPECT_FALSE(store->shouldShowOnboarding());
    EXPECT_EQ(requestsTo("/api/native/onboarding/complete"), 1u);
}

}  // namespace
}  // namespace tavlen
