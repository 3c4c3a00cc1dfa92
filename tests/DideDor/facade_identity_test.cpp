// identify and reset of the SDK facade against the service double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DideDor/core/application_lifecycle_publisher.h"
#include "tests/DideDor/facade_test_support.h"
#include "tests/DideDor/identity_test_support.h"

namespace didedor::testing {
namespace {

using FacadeIdentityTest = FacadeTest;

TEST_F(FacadeIdentityTest, IdentifySendsTheAnonymousIdItReplacesAndASecondUserIsRefusedUntilReset) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    recordCaptures(*sdk);
    // Read before identify, which replaces the distinct id; the event must name this earlier
    // value, and reset must not bring it back.
    const std::string anonymousId = sdk->getAnonymousId();
    const std::string deviceId = sdk->getDeviceId();

    sdk->identify("user-1");
    sdk->identify("user-2");
    EXPECT_EQ(sdk->getDistinctId(), "user-1") << "a second user needs reset first";
    sdk->capture("rewrite_started");
    sdk->flush();
    answers->waitFor(1);

    const auto events = server.control().analytics().batchEvents();
    // The three calls give two events because the refused identify for "user-2" sends nothing.
    ASSERT_EQ(events.size(), 2u) << "one $identify, no second one";
    EXPECT_EQ(events[0]["event"], "$identify");
    EXPECT_EQ(events[0]["distinct_id"], "user-1");
    EXPECT_EQ(events[0]["properties"]["$anon_distinct_id"], anonymousId);
    EXPECT_EQ(events[0]["properties"]["$is_identified"], true);
    EXPECT_EQ(events[1]["distinct_id"], "user-1");
    EXPECT_EQ(events[1]["properties"]["$is_identified"], true);
    EXPECT_EQ(events[1]["properties"]["$process_person_profile"], true);

    const std::string sessionBefore = sdk->getSessionId().value_or("");
    sdk->reset();
    const std::string afterReset = sdk->getDistinctId();
    EXPECT_NE(afterReset, "user-1");
    // Reset makes a fresh anonymous id rather than going back to the one used before identify, so
    // the next visitor is not joined to the first.
    EXPECT_NE(afterReset, anonymousId);
    EXPECT_EQ(afterReset, sdk->getAnonymousId());
    // The device id is the one identifier compared here that outlives reset; the session id below
    // has to change.
    EXPECT_EQ(sdk->getDeviceId(), deviceId);
    EXPECT_NE(sdk->getSessionId().value_or(""), sessionBefore);
    sdk->identify("user-2");
    EXPECT_EQ(sdk->getDistinctId(), "user-2");
}

// Picks out its event by the distinct_id among the properties and returns others unchanged. The
// ordinary event captured later for the same user has to pass, or the check that capturing goes on
// would fail.
class ThrowingSanitizer : public DideDorPropertiesSanitizer {
public:
    nlohmann::json sanitize(nlohmann::json properties) override {
        if (properties.value("distinct_id", "") == "user-1") {
            throw std::runtime_error("sanitiser failed");
        }
        return properties;
    }
};

// The host's before-send step or properties sanitiser throws while "$identify" is built: the
// exception stays inside the SDK, that event is dropped, and identify still finishes its work.
TEST_F(IdentityFacadeTest, AThrowingBeforeSendStepOrSanitiserDropsTheEventAndIdentifyStillCompletes) {
    // Builds a configuration step whose filter calls raise for "$identify" only. raise is captured
    // by value at both levels because the filter runs long after this call has returned; a
    // reference would dangle.
    const auto throwingOnIdentify = [](std::function<void()> raise) {
        return [raise](DideDorConfig& config) {
            config.setBeforeSend({[raise](DideDorEvent event) -> std::optional<DideDorEvent> {
                if (event.event == "$identify") {
                    raise();
                }
                return event;
            }});
        };
    };
    const std::vector<std::pair<const char*, std::function<void(DideDorConfig&)>>> hosts = {
        {"a before-send step throwing an exception",
         throwingOnIdentify([] { throw std::logic_error("before-send failed"); })},
        {"a before-send step throwing something else", throwingOnIdentify([] { throw 42; })},
        {"a properties sanitiser throwing",
         [](DideDorConfig& config) { config.propertiesSanitizer = std::make_shared<ThrowingSanitizer>(); }},
    };
    for (size_t index = 0; index < hosts.size(); ++index) {
        SCOPED_TRACE(hosts[index].first);
        auto sdk = makeSdk(hosts[index].second, "throwing-host-" + std::to_string(index));
        // The subscriber holds a copy, and the test reads the original: copies of a Recorder share
        // what they record.
        const Recorder<nlohmann::json> contexts;
        const auto contextToken = sdk->onEventContextChanged.subscribe(
            [contexts](nlohmann::json context) { contexts.add(context); });
        // Taken before identify, so this count is also the index of the first request identify
        // starts. With n earlier requests, n is identify's reload and n + 1 is the one made by
        // loadFlags below.
        const size_t flagRequests = flagsRequests().size();

        EXPECT_NO_THROW(sdk->identify("user-1"));
        EXPECT_EQ(sdk->getDistinctId(), "user-1");
        ASSERT_FALSE(contexts.values().empty()) << "the new identity was announced";
        EXPECT_EQ(contexts.values().back()["distinct_id"], "user-1");
        loadFlags(*sdk);
        const auto requests = flagsRequests();
        ASSERT_EQ(requests.size(), flagRequests + 2) << "identify reloaded the flags, then this test did";
        EXPECT_EQ(requests[flagRequests]["distinct_id"], "user-1");

        // A name of its own for each round, so the count of one cannot include an event from an
        // earlier round.
        const std::string after = "after-" + std::to_string(index);
        sdk->capture(after);
        EXPECT_EQ(eventsNamed(after).size(), 1u) << "the SDK goes on capturing";
        EXPECT_TRUE(eventsNamed("$identify").empty()) << "the event the host's code failed on is dropped";
        sdk->close();
    }
}

// After reset the session still follows the application: an expired session met in the
// background is cleared, where a foreground one would be replaced.
TEST_F(FacadeIdentityTest, TheSessionStillFollowsTheApplicationAfterReset) {
    // The session manager reads its time from here, so the test can let a session expire without
    // waiting. It is atomic because the clock may be read on another thread.
    std::atomic<int64_t> nowSeconds{1'800'000'000};
    auto sessions = std::make_shared<DideDorSessionManager>([&nowSeconds] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(nowSeconds.load()));
    });
    auto sdk = std::make_shared<DideDorSDK>(sessions);
    sdk->setup(makeConfig(), apiFactory());
    const Awaited<nlohmann::json> properties;
    const auto token = sdk->onEventCaptured.subscribe(
        [properties](const DideDorEvent& event) { properties.set(event.properties); });

    sdk->reset();
    // Reset has started a new session; without this check, the missing id at the end could mean
    // that there never was one.
    ASSERT_TRUE(sdk->getSessionId());
    ApplicationLifecyclePublisher::shared().appDidEnterBackground();
    // Moves the clock on by 30 minutes and 1 second, after the application went to the background,
    // so the capture is the first to meet the expired session there.
    nowSeconds += 1801;
    sdk->capture("app_backgrounded", nlohmann::json::object(), std::nullopt,
                 std::chrono::system_clock::time_point(std::chrono::seconds(nowSeconds.load())));
    EXPECT_FALSE(properties.wait().value_or(nlohmann::json::object()).contains("$session_id"));
    EXPECT_FALSE(sdk->getSessionId());
    // The publisher is shared by the whole process, so the application is put back in the
    // foreground for the tests that follow.
    ApplicationLifecyclePublisher::shared().appDidBecomeActive();
}

TEST_F(FacadeIdentityTest, RefusedIdentifyCallsSendNothing) {
    struct Case {
        const char* name;
        std::string distinctId;
        DideDorPersonProfiles profiles;
        bool optedOut;
    };
    const std::vector<Case> cases = {
        {"blank id", "", DideDorPersonProfiles::identifiedOnly, false},
        {"profiles never", "user-1", DideDorPersonProfiles::never, false},
        {"opted out", "user-1", DideDorPersonProfiles::identifiedOnly, true},
    };
    for (const Case& refused : cases) {
        // The address difference gives the index, 0 to 2, and so a project for each case. It works
        // only because the loop variable is a reference into the vector; a copy would have an
        // unrelated address.
        auto config = makeConfig(std::string("project-") + std::to_string(&refused - cases.data()));
        config->personProfiles = refused.profiles;
        config->optOut = refused.optedOut;
        auto sdk = DideDorSDK::with(config, apiFactory());
        recordCaptures(*sdk);
        const std::string anonymousId = sdk->getDistinctId();
        sdk->identify(refused.distinctId);
        EXPECT_EQ(sdk->getDistinctId(), anonymousId) << refused.name;
    }
    // Checked once after the loop, since the recorder gathers the events of all three cases.
    EXPECT_TRUE(captured.values().empty());
}

TEST_F(FacadeIdentityTest, OptingOutOutlivesResetAndRestartUntilOptingIn) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    recordCaptures(*sdk);
    sdk->optOut();
    // Reset comes between opting out and the capture to show that it clears the identity but not
    // this choice.
    sdk->reset();
    sdk->capture("after_reset");
    sdk->close();
    sdk->setup(makeConfig(), apiFactory());
    EXPECT_TRUE(sdk->isOptOut()) << "the stored choice wins over the configuration";
    sdk->capture("after_restart");
    EXPECT_TRUE(captured.values().empty());

    sdk->optIn();
    sdk->close();
    sdk->setup(makeConfig(), apiFactory());
    EXPECT_FALSE(sdk->isOptOut());
    sdk->capture("opted_in");
    // Exactly one: the two events captured while opted out were dropped, not held back until
    // opting in.
    EXPECT_EQ(captured.values().size(), 1u);
}

// A host captures on one thread while another identifies a user and resets, over and over, each
// call writing the identity's files: every event names the user its "$is_identified" describes,
// whether it is put together inside the capture or on the event queue's worker.
TEST_F(FacadeIdentityTest, AnEventRacingIdentifyAndResetCarriesItsUserWithThatUsersFlag) {
    constexpr int kIdentityRounds = 5;
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "assembled on the worker" : "assembled inside the capture");
        const Recorder<std::pair<std::string, nlohmann::json>> carried;
        auto config = makeConfig(onWorker ? "racing-worker" : "racing-caller");
        // The loop below captures for as long as the other thread works, so the number of events
        // is not known beforehand; the limit is set far above it.
        config->maxQueueSize = 1'000'000;
        // Where before-send runs, the event is put together: the program's road lets it run on the
        // worker.
        config->beforeSendMayRunOnWorker = onWorker;
        // What the racing events carry is all this test reads of them: they go no further.
        config->setBeforeSend({[carried](DideDorEvent event) -> std::optional<DideDorEvent> {
            if (event.event != "racing") {
                return event;
            }
            // A missing flag is recorded as null, which equals neither true nor false and so
            // counts as a mismatch below.
            carried.add({event.distinctId, event.properties.value("$is_identified", nlohmann::json())});
            return std::nullopt;
        }});
        auto sdk = DideDorSDK::with(config, apiFactory());
        std::atomic<bool> changing{true};
        std::thread identities([&sdk, &changing] {
            for (int round = 0; round < kIdentityRounds; ++round) {
                sdk->identify("user-" + std::to_string(round));
                sdk->reset();
            }
            // Set after the last reset, so captures go on through every round.
            changing = false;
        });
        // The body runs before the condition is tested, so there is at least one event even if the
        // other thread has already finished.
        do {
            sdk->capture("racing");
        } while (changing);
        identities.join();
        // Closing comes before the records are read because on the worker road the filter may
        // still have events to handle.
        sdk->close();

        const auto events = carried.values();
        ASSERT_FALSE(events.empty());
        size_t mismatched = 0;
        std::string first;
        for (const auto& [distinctId, identified] : events) {
            // The expected flag follows from the id: true for "user-3", false for an anonymous id.
            // The increment runs only on a mismatch and yields the old count, so with three
            // mismatches the total is 3 and the body runs once, for the first.
            if (identified != nlohmann::json(distinctId.starts_with("user-")) && mismatched++ == 0) {
                first = distinctId + " with \"$is_identified\": " + identified.dump();
            }
        }
        EXPECT_EQ(mismatched, 0u) << "of " << events.size() << " events, the first " << first;
    }
}

// Eight threads identify eight users at once: one wins, one "$identify" is sent.
TEST_F(FacadeIdentityTest, RacingIdentifyCallsIdentifyOneUser) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    recordCaptures(*sdk);
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) {
        // The index is captured by value, as the loop changes it while the threads run; the SDK is
        // captured by reference, which holds because the threads are joined below.
        threads.emplace_back([&sdk, index] { sdk->identify("user-" + std::to_string(index)); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(captured.values().size(), 1u);
    // Which of the eight wins depends on timing, so only the prefix is checked.
    EXPECT_TRUE(sdk->getDistinctId().starts_with("user-"));
}

}  // namespace
}  // namespace didedor::testing
