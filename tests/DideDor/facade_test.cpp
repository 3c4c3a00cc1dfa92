// The SDK facade against the service double over real sockets: set-up, the gate, capture with
// the SDK's own properties, flush, opt-out and close.
#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/core/storage.h"
#include "DideDor/transport/bounded_json.h"
#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {
namespace {

TEST_F(FacadeTest, AppOpenedArrivesGzippedWithTheAnonymousIdentityTheSessionAndTheLibrary) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    sdk->capture("app_opened");
    sdk->flush();
    answers->waitFor(1);

    const auto uploads = server.control().analytics().uploads("batch");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].gzipped);
    ASSERT_EQ(uploads[0].body["batch"].size(), 1u);
    const nlohmann::json& event = uploads[0].body["batch"][0];
    EXPECT_EQ(event["event"], "app_opened");
    static const std::regex lowerCaseV7(
        "[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(event.value("uuid", ""), lowerCaseV7)) << event["uuid"];
    EXPECT_FALSE(sdk->getAnonymousId().empty());
    EXPECT_EQ(event["distinct_id"], sdk->getAnonymousId());
    const nlohmann::json& properties = event["properties"];
    ASSERT_TRUE(sdk->getSessionId());
    EXPECT_EQ(properties["$session_id"], *sdk->getSessionId());
    EXPECT_EQ(properties["$lib"], "didedor-ios");
    EXPECT_EQ(properties["$lib_version"], std::string(kLibraryVersion));
    EXPECT_EQ(properties["$is_identified"], false);
}

TEST_F(FacadeTest, TheCallersPropertiesAddKeysButReplaceNoneOfTheSdksExceptFlagKeys) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    sdk->capture("rewrite_started", {{"tone", "formal"}, {"$lib", "mine"}, {"$feature/beta", "variant-b"}});
    sdk->flush();
    answers->waitFor(1);

    const auto events = server.control().analytics().batchEvents();
    ASSERT_EQ(events.size(), 1u);
    const nlohmann::json& properties = events[0]["properties"];
    EXPECT_EQ(properties["tone"], "formal");
    EXPECT_EQ(properties["$lib"], "didedor-ios");
    EXPECT_EQ(properties["$feature/beta"], "variant-b");
}

// Before-send may edit what every event shares (the context, the super properties); the events
// after it still get those as they are.
TEST_F(FacadeTest, BeforeSendEditingTheSharedPropertiesOfOneEventLeavesTheNextOnesAlone) {
    auto config = makeConfig();
    std::vector<nlohmann::json> seen;  // before-send runs on this thread, inside capture()
    config->setBeforeSend({[&seen](DideDorEvent event) {
        if (event.event == "rewrite_started") {
            seen.push_back(event.properties);
        }
        event.properties["edition"] = "edited";
        event.properties.erase("$os_name");
        return std::optional(std::move(event));
    }});
    auto sdk = DideDorSDK::with(config, apiFactory());
    sdk->registerProperties({{"edition", "free"}});
    constexpr size_t kEvents = 40;
    for (size_t event = 0; event < kEvents; ++event) {
        sdk->capture("rewrite_started");
    }
    ASSERT_EQ(seen.size(), kEvents);
    for (const nlohmann::json& properties : seen) {
        EXPECT_EQ(properties["edition"], "free");
        EXPECT_TRUE(properties.contains("$os_name"));
    }
}

// A property nested deeper than a stored record may hold could not be read back: it is dropped at
// capture with the line other refused properties get, and the event goes with the rest. One level
// less arrives whole, as an event property and as a person property. On either road an event takes.
TEST_F(FacadeTest, APropertyNestedTooDeepToBeReadBackIsDroppedAtCaptureAndTheEventArrives) {
    for (const bool callersRoad : {false, true}) {
        SCOPED_TRACE(callersRoad ? "put together on the caller's thread" : "put together on the worker");
        server.control().reset();
        auto config = makeConfig(std::string(kToken) + (callersRoad ? "-caller" : "-worker"));
        if (callersRoad) {
            config->setBeforeSend({[](DideDorEvent event) { return std::optional(std::move(event)); }});
        }
        auto sdk = DideDorSDK::with(config, apiFactory());
        sdk->debug(true);
        const DideDorSDK::PersonUpdate person{
            .userProperties = {{"deepest", nestedArrays(kMaxPropertyDepth)}},
            .userPropertiesSetOnce = nlohmann::json::object(),
            .groups = {}};
        ::testing::internal::CaptureStderr();
        sdk->capture("nested",
                     {{"kept", "yes"},
                      {"deepest", nestedArrays(kMaxPropertyDepth)},
                      {"too_deep", nestedArrays(kMaxPropertyDepth + 1)}},
                     person);
        sdk->flush();
        const size_t answered = answers->values().size();
        answers->waitFor(answered + 1);
        const std::string log = ::testing::internal::GetCapturedStderr();
        sdk->close();

        const auto events = server.control().analytics().batchEvents();
        ASSERT_EQ(events.size(), 1u);
        const nlohmann::json& properties = events[0]["properties"];
        EXPECT_EQ(properties["kept"], "yes");
        EXPECT_EQ(properties["deepest"], nestedArrays(kMaxPropertyDepth));
        EXPECT_EQ(properties["$set"]["deepest"], nestedArrays(kMaxPropertyDepth));
        EXPECT_FALSE(properties.contains("too_deep"));
        EXPECT_NE(log.find("[DideDor] property: too_deep isn't serializable, dropping the item"),
                  std::string::npos)
            << log;
    }
}

// The queue's worker encodes the very event the captured-event handlers read on the caller's
// thread, without a copy: both must see the same event, and neither may change it for the other.
TEST_F(FacadeTest, TheQueueSendsExactlyTheEventsTheCapturedEventHandlersSaw) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    const Recorder<nlohmann::json> seen;
    const auto token =
        sdk->onEventCaptured.subscribe([seen](const DideDorEvent& event) { seen.add(event.toJSON()); });
    constexpr int kEvents = 10;
    for (int index = 0; index < kEvents; ++index) {
        sdk->capture("rewrite_completed", {{"index", index}, {"tone", "casual"}});
    }
    sdk->flush();
    answers->waitFor(1);

    const auto handed = seen.waitFor(kEvents);
    const auto sent = server.control().analytics().batchEvents();
    ASSERT_EQ(sent.size(), handed.size());
    for (size_t index = 0; index < sent.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(sent[index]["uuid"], handed[index]["uuid"]);
        EXPECT_EQ(sent[index]["timestamp"], handed[index]["timestamp"]);
        EXPECT_EQ(sent[index]["properties"], handed[index]["properties"]);
        EXPECT_EQ(sent[index]["properties"]["index"], index);
    }
}

// With nothing on the caller's thread reading an event, the queue's worker puts it together from
// what the caller took at capture: it must send what the caller's own road would have built, and
// what changes after the capture must not reach it.
TEST_F(FacadeTest, EventsPutTogetherOnTheQueuesWorkerSayWhatHeldAtTheirCapture) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    sdk->registerProperties({{"edition", "free"}});
    sdk->setScreenSize(DideDorScreenSize{1920, 1080});
    const nlohmann::json properties = {{"tone", "casual"},
                                       {"edition", "own"},
                                       {"$session_id", "not UTF-8 \xff"},
                                       {"\xfe", "a key that is not UTF-8"}};
    const DideDorSDK::PersonUpdate person{.userProperties = {{"plan", "team"}},
                                          .groups = {{"company", "acme"}}};
    const std::string firstId = sdk->getDistinctId();

    sdk->capture("on the worker", properties, person);
    {
        const auto seenOnTheCaller = sdk->onEventCaptured.subscribe([](const DideDorEvent&) {});
        sdk->capture("on the caller", properties, person);
    }
    sdk->registerProperties({{"edition", "pro"}});
    sdk->setScreenSize(DideDorScreenSize{2560, 1440});
    sdk->identify("user-2");
    sdk->capture("on the worker after the changes", properties, person);
    sdk->flush();
    answers->waitFor(1);

    std::map<std::string, nlohmann::json> sent;
    for (const nlohmann::json& event : server.control().analytics().batchEvents()) {
        sent[event["event"]] = event;
    }
    ASSERT_EQ(sent.count("on the worker"), 1u);
    ASSERT_EQ(sent.count("on the caller"), 1u);
    const nlohmann::json& worker = sent["on the worker"];
    EXPECT_EQ(worker["properties"], sent["on the caller"]["properties"]);
    EXPECT_EQ(worker["distinct_id"], firstId);
    EXPECT_EQ(worker["properties"]["edition"], "free");
    EXPECT_EQ(worker["properties"]["$screen_width"], 1920);
    EXPECT_EQ(worker["properties"]["$set"], nlohmann::json({{"plan", "team"}}));
    EXPECT_EQ(worker["properties"]["$groups"], nlohmann::json({{"company", "acme"}}));
    EXPECT_EQ(worker["properties"]["$session_id"], sdk->getSessionId())
        << "an id sanitising drops is replaced";
    EXPECT_FALSE(worker["properties"].contains("\xfe"));

    const nlohmann::json& later = sent["on the worker after the changes"];
    EXPECT_EQ(later["distinct_id"], "user-2");
    EXPECT_EQ(later["properties"]["edition"], "pro");
    EXPECT_EQ(later["properties"]["$screen_width"], 2560);
}

// The service refuses a batch with an event that has no name or no distinct id, and the events
// beside it would be lost with it: such an event, as the caller or before-send leaves it, never
// reaches the queue, and one without a distinct id goes with the current one.
TEST_F(FacadeTest, EventsLeftWithoutANameAreDroppedAndWithoutADistinctIdGetTheCurrentOne) {
    auto config = makeConfig();
    config->setBeforeSend({[](DideDorEvent event) -> std::optional<DideDorEvent> {
        if (event.event == "renamed to nothing") {
            event.event.clear();
        }
        if (event.event == "loses its distinct id") {
            event.distinctId.clear();
        }
        return event;
    }});
    auto sdk = DideDorSDK::with(config, apiFactory());
    recordCaptures(*sdk);
    sdk->capture("before");
    sdk->capture("");
    sdk->capture("renamed to nothing");
    sdk->capture("loses its distinct id");
    sdk->capture("given an empty distinct id", nlohmann::json::object(), std::string());
    sdk->capture("after");
    sdk->flush();
    answers->waitFor(1);

    const auto events = server.control().analytics().batchEvents();
    std::vector<std::string> names;
    for (const nlohmann::json& event : events) {
        names.push_back(event["event"]);
        EXPECT_EQ(event["distinct_id"], sdk->getDistinctId()) << event.dump();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"before", "loses its distinct id",
                                               "given an empty distinct id", "after"}));
    EXPECT_EQ(captured.values().size(), 4u);
}

TEST_F(FacadeTest, EventsCarryTheScreenSizeTheHostGaveAlsoBeforeSetUpAndAfterANewOne) {
    auto sdk = std::make_shared<DideDorSDK>();
    const Recorder<nlohmann::json> properties;
    const auto propertiesToken = sdk->onEventCaptured.subscribe(
        [properties](const DideDorEvent& event) { properties.add(event.properties); });
    sdk->setScreenSize(DideDorScreenSize{1920, 1080});
    sdk->setup(makeConfig(), apiFactory());
    sdk->capture("first");
    sdk->setScreenSize(DideDorScreenSize{2560, 1440});
    sdk->capture("resized");
    sdk->close();
    sdk->setup(makeConfig(), apiFactory());
    sdk->capture("after a new set-up");
    sdk->setScreenSize(std::nullopt);
    sdk->capture("unknown");

    const auto captured = properties.waitFor(4);
    ASSERT_EQ(captured.size(), 4u);
    const std::vector<std::optional<std::pair<double, double>>> expected = {
        {{1920, 1080}}, {{2560, 1440}}, {{2560, 1440}}, std::nullopt};
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        if (expected[index]) {
            EXPECT_EQ(captured[index]["$screen_width"], expected[index]->first);
            EXPECT_EQ(captured[index]["$screen_height"], expected[index]->second);
        } else {
            EXPECT_FALSE(captured[index].contains("$screen_width"));
            EXPECT_FALSE(captured[index].contains("$screen_height"));
        }
    }
}

TEST_F(FacadeTest, NothingIsCapturedBeforeSetUpWithAnEmptyTokenOrWhenTheStoredChoiceIsOptedOut) {
    auto notSetUp = std::make_shared<DideDorSDK>();
    auto emptyToken = DideDorSDK::with(makeConfig(""), apiFactory());
    auto storedOptOut = makeConfig("opted-out-project");
    DideDorStorage::open(*storedOptOut)->setJSON(StorageKey::optOut, true);
    auto optedOut = DideDorSDK::with(storedOptOut, apiFactory());

    for (const auto& sdk : {notSetUp, emptyToken, optedOut}) {
        recordCaptures(*sdk);
        sdk->capture("app_opened");
        EXPECT_TRUE(sdk->isOptOut());
    }
    EXPECT_TRUE(captured.values().empty());
    EXPECT_EQ(notSetUp->getDistinctId(), "");
    EXPECT_EQ(emptyToken->getSessionId(), std::nullopt);
    EXPECT_FALSE(optedOut->getDistinctId().empty()) << "opted out is still set up";
}

TEST_F(FacadeTest, CloseSendsNothingAndASetUpWithTheSameTokenSendsTheQueuedEvents) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    recordCaptures(*sdk);
    for (int index = 0; index < 3; ++index) {
        sdk->capture("app_opened");
    }
    const std::vector<std::string> uuids = captured.waitFor(3);
    sdk->close();
    sdk->capture("after_close");
    EXPECT_EQ(captured.values().size(), 3u);
    EXPECT_TRUE(server.control().requests("/batch").empty());

    sdk->setup(makeConfig(), apiFactory());
    sdk->flush();
    answers->waitFor(1);
    EXPECT_EQ(receivedUuids(), uuids);
}

TEST_F(FacadeTest, EnteringTheBackgroundFlushes) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    recordCaptures(*sdk);
    sdk->capture("app_opened");
    ApplicationLifecyclePublisher::shared().appDidEnterBackground();
    answers->waitFor(1);
    EXPECT_EQ(receivedUuids(), captured.values());
}

// Captures on several threads while the instance identifies, resets, closes and is set up again: a capture
// keeps the components it started with, so none of them is freed under it (run under tsan and asan).
// Each cycle of identity changes starts together with a round of captures on every thread, so
// they race however slowly a busy machine runs either side, and the work stays the same.
TEST_F(FacadeTest, CapturesRacingIdentityChangesCloseAndSetUpUseNoFreedComponent) {
    constexpr int kCapturingThreads = 4;
    constexpr int kCycles = 20;
    constexpr int kCapturesPerCycle = 25;
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    std::barrier cycleStarts(kCapturingThreads + 1);
    std::vector<std::thread> capturing;
    for (int thread = 0; thread < kCapturingThreads; ++thread) {
        capturing.emplace_back([&] {
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                cycleStarts.arrive_and_wait();
                for (int capture = 0; capture < kCapturesPerCycle; ++capture) {
                    sdk->capture("app_opened", {{"n", 1}});
                }
            }
        });
    }
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        cycleStarts.arrive_and_wait();
        sdk->identify("user-" + std::to_string(cycle));
        sdk->reset();
        sdk->close();
        sdk->setup(makeConfig(), apiFactory());
    }
    for (std::thread& thread : capturing) {
        thread.join();
    }
    EXPECT_FALSE(sdk->isOptOut());
}

}  // namespace
}  // namespace didedor::testing
