// The facade under load: eight threads capture while one thread per other operation repeats it
// (identity, properties, groups, screens, sessions, flags, logs, exceptions, opt-out and opt-in,
// close, set-up, flush and the getters) on the same instance, with the integrations installed, against the
// service double. A watchdog aborts with the names of the stuck threads if any
// operation hangs; run under tsan and asan it also proves the road race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/DideDor/facade_test_support.h"
#include "tests/DideDor/progress_watchdog.h"

namespace didedor::testing {
namespace {

constexpr int kFacadeCapturingThreads = 8;
constexpr int kFacadeCapturesPerThread = 300;

// One operation that a thread of its own repeats for as long as the captures run. `round`
// counts that thread's repetitions.
struct RepeatedOperation {
    const char* name;
    std::function<void(DideDorSDK& sdk, int round)> run;
};

class FacadeStressTest : public FacadeTest {
protected:
    // New operations of the facade join the storm with one line here.
    std::vector<RepeatedOperation> repeatedOperations() {
        return {
            {"identify", [](DideDorSDK& sdk, int round) { sdk.identify("user-" + std::to_string(round)); }},
            {"reset", [](DideDorSDK& sdk, int) { sdk.reset(); }},
            {"optOut", [](DideDorSDK& sdk, int) { sdk.optOut(); }},
            {"optIn", [](DideDorSDK& sdk, int) { sdk.optIn(); }},
            {"close", [](DideDorSDK& sdk, int) { sdk.close(); }},
            {"setup", [this](DideDorSDK& sdk, int) { sdk.setup(makeStressConfig(), apiFactory()); }},
            {"flush", [](DideDorSDK& sdk, int) { sdk.flush(); }},
            {"getDistinctId", [](DideDorSDK& sdk, int) { sdk.getDistinctId(); }},
            {"getSessionId", [](DideDorSDK& sdk, int) { sdk.getSessionId(); }},
            {"registerProperties",
             [](DideDorSDK& sdk, int round) {
                 sdk.registerProperties({{"round", round}});
             }},
            {"unregisterProperties", [](DideDorSDK& sdk, int) { sdk.unregisterProperties("round"); }},
            {"setPersonProperties",
             [](DideDorSDK& sdk, int round) {
                 sdk.setPersonProperties({{"round", round}});
             }},
            {"alias", [](DideDorSDK& sdk, int round) { sdk.alias("alias-" + std::to_string(round)); }},
            {"group", [](DideDorSDK& sdk, int round) { sdk.group("company", "c-" + std::to_string(round)); }},
            {"screen", [](DideDorSDK& sdk, int round) { sdk.screen("Screen" + std::to_string(round)); }},
            {"startSession", [](DideDorSDK& sdk, int) { sdk.startSession(); }},
            {"endSession", [](DideDorSDK& sdk, int) { sdk.endSession(); }},
            {"captureDeepLink", [](DideDorSDK& sdk, int) { sdk.captureDeepLink("vivurevavo://open"); }},
            {"isFeatureEnabled", [](DideDorSDK& sdk, int) { sdk.isFeatureEnabled("beta"); }},
            {"reloadFeatureFlags", [](DideDorSDK& sdk, int) { sdk.reloadFeatureFlags(); }},
            {"captureLog",
             [](DideDorSDK& sdk, int round) { sdk.captureLog("line " + std::to_string(round)); }},
            {"addExceptionStep",
             [](DideDorSDK& sdk, int round) { sdk.addExceptionStep("step " + std::to_string(round)); }},
            {"captureException",
             [](DideDorSDK& sdk, int) {
                 sdk.captureException(std::make_error_code(std::errc::no_such_file_or_directory));
             }},
        };
    }

    std::shared_ptr<DideDorConfig> makeStressConfig() {
        auto made = makeConfig();
        // Small batches keep uploads running while the captures go on.
        made->flushAt = 10;
        return made;
    }
};

TEST_F(FacadeStressTest, CapturesAndEveryOtherOperationOnOneInstanceNeitherDeadlockNorRace) {
    auto sdk = DideDorSDK::with(makeStressConfig(), apiFactory());
    std::atomic<int> eventsCaptured{0};
    const auto countCaptures = sdk->onEventCaptured.subscribe([&](const DideDorEvent& event) {
        EXPECT_FALSE(event.distinctId.empty());
        ++eventsCaptured;
    });
    std::atomic<int> contextChanges{0};
    const auto countContextChanges =
        sdk->onEventContextChanged.subscribe([&](const nlohmann::json&) { ++contextChanges; });

    // A step this long is a hang: the watchdog names it before ctest's own limit ends the program.
    ProgressWatchdog watchdog(kHangLimit);
    std::atomic<int> capturersLeft{kFacadeCapturingThreads};
    std::vector<std::thread> threads;
    for (int index = 0; index < kFacadeCapturingThreads; ++index) {
        auto& participant = watchdog.enrol("capture-" + std::to_string(index));
        threads.emplace_back([&, index] {
            for (int round = 0; round < kFacadeCapturesPerThread; ++round) {
                ProgressWatchdog::watched(participant, "capture", [&] {
                    sdk->capture("stress", {{"thread", index}, {"round", round}});
                });
            }
            --capturersLeft;
        });
    }
    const std::vector<RepeatedOperation> operations = repeatedOperations();
    std::deque<std::atomic<int>> rounds(operations.size());
    for (size_t index = 0; index < operations.size(); ++index) {
        const RepeatedOperation& operation = operations[index];
        auto& participant = watchdog.enrol(operation.name);
        threads.emplace_back([&, index] {
            // At least once each, then for as long as anybody captures.
            do {
                ProgressWatchdog::watched(participant, operation.name,
                                          [&] { operation.run(*sdk, rounds[index]); });
                ++rounds[index];
            } while (capturersLeft > 0);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    // Whatever state the storm left, the instance still works as a whole.
    sdk->setup(makeStressConfig(), apiFactory());
    sdk->optIn();
    sdk->reset();
    const int before = eventsCaptured;
    sdk->capture("after_storm");
    EXPECT_EQ(eventsCaptured, before + 1);
    sdk->identify("after-storm-user");
    EXPECT_EQ(sdk->getDistinctId(), "after-storm-user");
    EXPECT_TRUE(sdk->getSessionId());
    for (size_t index = 0; index < operations.size(); ++index) {
        EXPECT_GT(rounds[index], 0) << operations[index].name;
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(contextChanges, 0);
}

}  // namespace
}  // namespace didedor::testing
