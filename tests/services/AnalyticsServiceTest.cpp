// The analytics service with the real SDK against the in-process service double: what the
// program's events look like when they arrive, identity, and a service without a token.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <regex>

#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/transport/config.h"
#include "devserver/devserver.h"
#include "services/AnalyticsService.h"

namespace {

using tavlen::AnalyticsConfiguration;
using tavlen::AnalyticsService;

// An upper limit, not a delay: the wait ends as soon as the condition holds, and only a failing
// test takes the full 20 seconds.
constexpr int kUploadTimeoutMs = 20000;

// Gives each test its own data folder, service double and SDK, so no identity or queued event
// passes from one test to the next. Members are destroyed in reverse order: the fixture lets go of
// the SDK first, then the double it uploads to, and the folder goes last.
class AnalyticsServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dataHome_.isValid());
        // The SDK keeps its identity and queue under the data folder it finds at set-up.
        qputenv("XDG_DATA_HOME", dataHome_.path().toUtf8());
        server_.start();
    }

    // Needs the double to be running, since its base URL goes into the configuration. Each test
    // passes a token of its own.
    AnalyticsConfiguration configuration(const char* token) const {
        auto resolved = AnalyticsConfiguration::resolve(QString::fromLatin1(token),
                                                        QString::fromStdString(server_.baseUrl()),
                                                        std::nullopt, std::nullopt);
        resolved.appInfo = {"com.tavlentext.test", "0.1.0", "0.1.0"};
        return resolved;
    }

    using Events = std::vector<nlohmann::json>;

    // The events the double accepted, once `complete` holds for them.
    Events eventsOnceArrived(const std::function<bool(const Events&)>& complete) {
        // Declared outside the condition and replaced, not appended to, on each poll. After a
        // timeout it therefore still holds the last events seen, for the message and for the
        // caller.
        Events events;
        const bool arrived = QTest::qWaitFor(
            [&] {
                events = server_.control().analytics().batchEvents();
                return complete(events);
            },
            kUploadTimeoutMs);
        // The ASSERT macros need a function that returns void, so a timeout is only recorded here
        // and the test runs on. Callers that index into the result check its size first.
        EXPECT_TRUE(arrived) << nlohmann::json(events).dump();
        return events;
    }

    // Returns the first event of that name, or null if there is none. The pointer leads into the
    // caller's vector, so it is good only while that vector lives unchanged.
    static const nlohmann::json* find(const std::vector<nlohmann::json>& events, const std::string& name) {
        const auto found = std::find_if(events.begin(), events.end(), [&](const nlohmann::json& event) {
            return event.value("event", "") == name;
        });
        return found == events.end() ? nullptr : &*found;
    }

    // Entering the background flushes the SDK's queue.
    static void sendByLeavingTheForeground(AnalyticsService& analytics) {
        // Reports the foreground first, so that the second call is a real change into the
        // background even in a test that never said the program was active.
        analytics.applicationActiveChanged(true);
        analytics.applicationActiveChanged(false);
    }

    QTemporaryDir dataHome_;
    tavlen::devserver::DevServer server_;
    std::shared_ptr<didedor::DideDorSDK> sdk_ = std::make_shared<didedor::DideDorSDK>();
};

// The program starts the SDK once its window is up: what it recorded before waits, in order, and
// keeps the moment it was recorded.
TEST_F(AnalyticsServiceTest, CallsMadeBeforeTheStartWaitForItAndKeepTheirTime) {
    // The service is only constructed here; the three calls below come before start() and have to
    // be kept by the service itself.
    AnalyticsService analytics(configuration("tok_service_waiting"), sdk_);
    analytics.capture(QStringLiteral("app_opened"));
    // Taken after the first capture, so it is the latest moment that event may carry as its
    // timestamp.
    const QDateTime captured = QDateTime::currentDateTimeUtc();
    analytics.identify(QStringLiteral("user-42"));
    analytics.capture(QStringLiteral("rewrite_completed"));
    // Lets the clock move past that moment. Otherwise start() could fall into the same
    // millisecond, and an event stamped only when it was handed on would still pass the comparison
    // at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTimeUtc() > captured; }));
    // An SDK that was set up has a distinct id even for an anonymous user, so an empty one shows
    // that the waiting calls have not touched it.
    EXPECT_EQ(sdk_->getDistinctId(), "") << "set up before the start";

    analytics.start();
    sendByLeavingTheForeground(analytics);
    const Events events = eventsOnceArrived([](const Events& events) { return events.size() >= 3; });
    // The wait accepts three or more; this line turns down a surplus event and guards the indexing
    // below.
    ASSERT_EQ(events.size(), 3u) << nlohmann::json(events).dump();
    EXPECT_EQ(events[0]["event"], "app_opened");
    EXPECT_EQ(events[1]["event"], "$identify");
    EXPECT_EQ(events[2]["event"], "rewrite_completed");
    // The capture followed identify() while both were waiting, so it carries the user only if the
    // calls were replayed in their order.
    EXPECT_EQ(events[2]["distinct_id"], "user-42");
    const QDateTime opened =
        QDateTime::fromString(QString::fromStdString(events[0].value("timestamp", "")), Qt::ISODateWithMs);
    ASSERT_TRUE(opened.isValid()) << events[0].dump();
    // Allows equality, since the capture and the clock reading may share a millisecond.
    EXPECT_LE(opened, captured) << events[0].dump();
}

TEST_F(AnalyticsServiceTest,
       TheProgramsEventsArriveGzippedWithTheSdksPropertiesAndNoTextWhenTheAppLeavesTheForeground) {
    AnalyticsService analytics(configuration("tok_service_events"), sdk_);
    ASSERT_TRUE(analytics.isConfigured());
    analytics.start();
    analytics.applicationFinishedLaunching();
    // Queued first: had the filter let it through, it would arrive before the events below.
    analytics.capture(QStringLiteral("selection_copied"),
                      {{QStringLiteral("text"), QStringLiteral("secret")}});
    analytics.capture(QStringLiteral("app_opened"));
    analytics.capture(QStringLiteral("rewrite_completed"),
                      {{QStringLiteral("rewrite_mode"), QStringLiteral("fix_grammar")},
                       {QStringLiteral("success_or_failure"), QStringLiteral("success")},
                       {QStringLiteral("response_time"), qint64(1999)},
                       {QStringLiteral("input"), QStringLiteral("this are a draft")},
                       {QStringLiteral("$insert_id"), QStringLiteral("rewrite:1")}});
    sendByLeavingTheForeground(analytics);

    const Events events =
        eventsOnceArrived([](const Events& events) { return find(events, "rewrite_completed") != nullptr; });
    // The decoded events do not tell how they travelled, so the recorded upload itself is asked
    // about its compression.
    const auto uploads = server_.control().analytics().uploads("batch");
    ASSERT_FALSE(uploads.empty());
    EXPECT_TRUE(uploads.front().gzipped);
    // Meaningful only because this event was queued before rewrite_completed, whose arrival ended
    // the wait.
    EXPECT_EQ(find(events, "selection_copied"), nullptr);
    const nlohmann::json* opened = find(events, "app_opened");
    ASSERT_NE(opened, nullptr) << nlohmann::json(events).dump();
    // The third group must start with 7, the uuid version, and the fourth with 8, 9, a or b, the
    // variant. regex_match takes the whole string, so capitals or extra characters fail.
    static const std::regex lowerCaseV7(
        "[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(opened->value("uuid", ""), lowerCaseV7)) << opened->dump();
    // Nobody has been identified, so the event goes out under the SDK's anonymous id.
    EXPECT_EQ(opened->value("distinct_id", ""), sdk_->getAnonymousId());
    const nlohmann::json& properties = (*opened)["properties"];
    ASSERT_TRUE(properties.contains("$session_id")) << properties.dump();
    EXPECT_FALSE(properties["$session_id"].get<std::string>().empty());
    EXPECT_EQ(properties["$lib"], std::string(didedor::kLibraryName));
    EXPECT_EQ(properties["$lib_version"], std::string(didedor::kLibraryVersion));
    EXPECT_EQ(properties["$is_identified"], false);

    const nlohmann::json& rewrite = (*find(events, "rewrite_completed"))["properties"];
    EXPECT_EQ(rewrite["rewrite_mode"], "fix_grammar");
    // Compared with a number: the qint64 must not arrive as text.
    EXPECT_EQ(rewrite["response_time"], 1999);
    // The $ key given by the program passes the filter and is not replaced by the SDK.
    EXPECT_EQ(rewrite["$insert_id"], "rewrite:1");
    // The draft text went in with the same call as the allowed properties, so the event arrives
    // and only this key is gone.
    EXPECT_FALSE(rewrite.contains("input")) << rewrite.dump();
    // Two captures without a reset between them belong to one session.
    EXPECT_EQ(rewrite["$session_id"], properties["$session_id"]);
}

TEST_F(AnalyticsServiceTest, IdentifyPassesTheFilterAndResetStartsANewAnonymousIdentity) {
    AnalyticsService analytics(configuration("tok_service_identity"), sdk_);
    analytics.start();
    analytics.capture(QStringLiteral("app_opened"));
    // A null user id must produce no event; if it did, the exact count of three below would fail.
    analytics.identify(QString());
    analytics.identify(QStringLiteral("user-42"));
    analytics.reset();
    analytics.capture(QStringLiteral("app_opened"));
    sendByLeavingTheForeground(analytics);

    const Events events = eventsOnceArrived([](const Events& events) { return events.size() >= 3; });
    ASSERT_EQ(events.size(), 3u) << nlohmann::json(events).dump();
    EXPECT_EQ(events[0]["event"], "app_opened");
    EXPECT_EQ(events[1]["event"], "$identify");
    EXPECT_EQ(events[1]["distinct_id"], "user-42");
    // This property ties the anonymous past to the user: it names the id under which the first
    // app_opened was sent.
    EXPECT_EQ(events[1]["properties"]["$anon_distinct_id"], events[0]["distinct_id"]);
    EXPECT_EQ(events[2]["event"], "app_opened");
    // After the reset the id is neither the old anonymous one nor the user's, so the last event
    // cannot be joined to either.
    EXPECT_NE(events[2]["distinct_id"], events[0]["distinct_id"]);
    EXPECT_NE(events[2]["distinct_id"], "user-42");
    EXPECT_EQ(events[2]["properties"]["$is_identified"], false);
}

// The SDK keeps its identity across launches, and a launch may find no session to end: one kept
// in memory only, or refused by the service. The next user to sign in is still the one on the
// events, and is not merged with the user before.
TEST_F(AnalyticsServiceTest, AUserSigningInAfterAnotherNeverSignedOutGetsTheirOwnIdentity) {
    {
        // Stands for the earlier launch. The service ends with this block and there is no reset,
        // so user-a remains the identity stored in the data folder.
        AnalyticsService earlier(configuration("tok_service_switch"), sdk_);
        earlier.start();
        earlier.identify(QStringLiteral("user-a"));
        earlier.capture(QStringLiteral("app_opened"));
    }
    // A second SDK object has nothing in memory and must read the identity from the shared data
    // folder, as a new process would.
    AnalyticsService analytics(configuration("tok_service_switch"), std::make_shared<didedor::DideDorSDK>());
    analytics.start();
    // Identifying the stored user again adds no event: the count below expects two $identify
    // events in all, one for each user.
    analytics.identify(QStringLiteral("user-a"));
    analytics.identify(QStringLiteral("user-b"));
    analytics.capture(QStringLiteral("rewrite_completed"));
    sendByLeavingTheForeground(analytics);

    const Events events =
        eventsOnceArrived([](const Events& events) { return find(events, "rewrite_completed") != nullptr; });
    const nlohmann::json* rewrite = find(events, "rewrite_completed");
    EXPECT_EQ((*rewrite)["distinct_id"], "user-b") << nlohmann::json(events).dump();
    std::vector<std::pair<std::string, std::string>> identified;
    for (const nlohmann::json& event : events) {
        if (event["event"] == "$identify") {
            // An $identify without an anonymous id yields an empty string here instead of an
            // exception, so the comparisons below decide.
            identified.emplace_back(event["distinct_id"], event["properties"].value("$anon_distinct_id", ""));
        }
    }
    ASSERT_EQ(identified.size(), 2u) << nlohmann::json(events).dump();
    EXPECT_EQ(identified[0].first, "user-a");
    EXPECT_EQ(identified[1].first, "user-b");
    EXPECT_NE(identified[1].second, "user-a") << "the two users merged";
    // Both users naming one anonymous id would join them through it, even though neither names the
    // other.
    EXPECT_NE(identified[1].second, identified[0].second) << "user-b took user-a's anonymous past";
}

// A launch that finds no session kept forgets the user the SDK still holds from an earlier run; an
// anonymous identity stays as it is, so that somebody who never signs in stays one person.
TEST_F(AnalyticsServiceTest, ForgettingAUserResetsOnlyAnIdentityThatHoldsOne) {
    AnalyticsService analytics(configuration("tok_service_forget"), sdk_);
    analytics.start();
    analytics.capture(QStringLiteral("app_opened"));
    // Nobody is identified yet, so this call must change nothing: the events before and after it
    // share one distinct id.
    analytics.forgetUserIfAny();
    analytics.capture(QStringLiteral("app_opened"));
    analytics.identify(QStringLiteral("user-42"));
    // Now the identity holds user-42, and the same call acts like a reset: the last event has a
    // new anonymous id that also differs from the first one.
    analytics.forgetUserIfAny();
    analytics.capture(QStringLiteral("app_opened"));
    sendByLeavingTheForeground(analytics);

    const Events events = eventsOnceArrived([](const Events& events) { return events.size() >= 4; });
    ASSERT_EQ(events.size(), 4u) << nlohmann::json(events).dump();
    EXPECT_EQ(events[1]["distinct_id"], events[0]["distinct_id"]) << "the anonymous user stays";
    EXPECT_EQ(events[2]["event"], "$identify");
    EXPECT_EQ(events[3]["event"], "app_opened");
    EXPECT_NE(events[3]["distinct_id"], "user-42");
    EXPECT_NE(events[3]["distinct_id"], events[0]["distinct_id"]);
    EXPECT_EQ(events[3]["properties"]["$is_identified"], false);
}

// followPrimaryScreen() comes before the capture, because the size has to be known when the event
// is made. The expected values are read from the screen itself, so the test holds on a display of
// whatever size.
TEST_F(AnalyticsServiceTest, EventsCarryThePrimaryScreensSize) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    AnalyticsService analytics(configuration("tok_service_screen"), sdk_);
    analytics.start();
    analytics.followPrimaryScreen();
    analytics.capture(QStringLiteral("app_opened"));
    sendByLeavingTheForeground(analytics);

    const Events events =
        eventsOnceArrived([](const Events& events) { return find(events, "app_opened") != nullptr; });
    const nlohmann::json& properties = (*find(events, "app_opened"))["properties"];
    EXPECT_EQ(properties["$screen_width"], screen->size().width()) << properties.dump();
    EXPECT_EQ(properties["$screen_height"], screen->size().height()) << properties.dump();
}

// A token that is still an unexpanded $(...) reference counts as none. Every call of the service
// must then be harmless, in whatever order the program makes it.
TEST_F(AnalyticsServiceTest, WithoutATokenTheServiceAnswersAndNeverSetsTheSdkUp) {
    for (const char* token : {"", "$(DIDEDOR_PROJECT_TOKEN)"}) {
        AnalyticsService analytics(configuration(token), sdk_);
        EXPECT_FALSE(analytics.isConfigured());
        analytics.start();
        analytics.applicationFinishedLaunching();
        analytics.capture(QStringLiteral("app_opened"));
        analytics.identify(QStringLiteral("user-42"));
        analytics.reset();
        analytics.forgetUserIfAny();
        sendByLeavingTheForeground(analytics);
        // No session and an empty distinct id mean the SDK was not set up. Both rounds share one
        // SDK object, so a set-up in the first would still show in the second.
        EXPECT_EQ(sdk_->getSessionId(), std::nullopt) << token;
        EXPECT_EQ(sdk_->getDistinctId(), "") << token;
    }
}

}  // namespace
