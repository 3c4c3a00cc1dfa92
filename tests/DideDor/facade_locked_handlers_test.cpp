// Handlers the SDK calls while set-up or close() holds its set-up lock must not block: every
// other operation waits for that lock, so a handler that waits for another thread's SDK call
// waits for itself. These tests run such a handler with a bounded wait and show that the wait
// fails, and that the other thread's call goes through once the lock is given back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DideDor/core/session_manager.h"
#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {
namespace {

// Long enough for an unhindered capture on any machine, short enough to keep the test quick.
constexpr auto kHandlerWait = std::chrono::milliseconds(300);

// The handlers set-up calls while it holds the lock.
enum class SetUpHandler { apiFactory, anonymousIdMaker, sessionChange, eventContextChange };

std::string nameOf(SetUpHandler handler) {
    switch (handler) {
        case SetUpHandler::apiFactory:
            return "HttpClientFactory";
        case SetUpHandler::anonymousIdMaker:
            return "AnonymousIdMaker";
        case SetUpHandler::sessionChange:
            return "SessionChangeHandler";
        case SetUpHandler::eventContextChange:
            return "EventContextHandler";
    }
    return "";
}

class LockedHandlerTest : public FacadeTest {
protected:
    // What a blocking handler does: capture on another thread and wait, bounded, for it to end.
    // Only the first call waits; the answer is kept for the test.
    void captureOnAnotherThreadAndWait() {
        if (waitSucceeded) {
            return;
        }
        auto finished = std::make_shared<std::promise<void>>();
        auto done = finished->get_future();
        caller = std::thread([sdk = sdk, finished] {
            sdk->capture("from_handler");
            finished->set_value();
        });
        waitSucceeded = done.wait_for(kHandlerWait) == std::future_status::ready;
    }

    // Sets the SDK up with `handler` doing captureOnAnotherThreadAndWait().
    void setUpWithBlocking(SetUpHandler handler) {
        auto config = makeConfig();
        DideDorSDK::ApiFactory makeApi = apiFactory();
        std::shared_ptr<RegistrationToken> handlerToken;
        switch (handler) {
            case SetUpHandler::apiFactory:
                makeApi = [this, factory = makeApi](std::shared_ptr<DideDorConfig> made) {
                    captureOnAnotherThreadAndWait();
                    return factory(std::move(made));
                };
                break;
            case SetUpHandler::anonymousIdMaker:
                config->getAnonymousId = [this](DideDorUuid uuid) {
                    captureOnAnotherThreadAndWait();
                    return uuid;
                };
                break;
            case SetUpHandler::sessionChange:
                handlerToken = sessions->onSessionIdChanged.subscribe(
                    [this](DideDorNoPayload) { captureOnAnotherThreadAndWait(); });
                break;
            case SetUpHandler::eventContextChange:
                handlerToken = sdk->onEventContextChanged.subscribe(
                    [this](const nlohmann::json&) { captureOnAnotherThreadAndWait(); });
                break;
        }
        sdk->setup(config, makeApi);
    }

    void joinCaller() {
        ASSERT_TRUE(caller.joinable()) << "the handler was never called";
        caller.join();
    }

    std::vector<std::string> capturedNames() {
        std::vector<std::string> names;
        for (const DideDorEvent& event : events.values()) {
            names.push_back(event.event);
        }
        return names;
    }

    std::shared_ptr<DideDorSessionManager> sessions = std::make_shared<DideDorSessionManager>();
    std::shared_ptr<DideDorSDK> sdk = std::make_shared<DideDorSDK>(sessions);
    std::thread caller;
    std::optional<bool> waitSucceeded;
    Recorder<DideDorEvent> events;
    std::shared_ptr<RegistrationToken> eventsToken =
        sdk->onEventCaptured.subscribe([this](const DideDorEvent& event) { events.add(event); });
};

class LockedSetUpHandlerTest : public LockedHandlerTest,
                               public ::testing::WithParamInterface<SetUpHandler> {};

TEST_P(LockedSetUpHandlerTest, AHandlerThatWaitsForACaptureFailsItsWaitAndTheCaptureFollowsSetUp) {
    setUpWithBlocking(GetParam());
    joinCaller();
    EXPECT_EQ(waitSucceeded, false) << "the capture ran while set-up held its lock";
    EXPECT_EQ(capturedNames(), std::vector<std::string>{"from_handler"})
        << "the capture went through once set-up was done";
}

INSTANTIATE_TEST_SUITE_P(SetUpHandlers, LockedSetUpHandlerTest,
                         ::testing::Values(SetUpHandler::apiFactory, SetUpHandler::anonymousIdMaker,
                                           SetUpHandler::sessionChange, SetUpHandler::eventContextChange),
                         [](const auto& info) { return nameOf(info.param); });

TEST_F(LockedHandlerTest, ASessionChangeHandlerThatWaitsForACaptureDuringCloseFailsItsWait) {
    sdk->setup(makeConfig(), apiFactory());
    const auto token =
        sessions->onSessionIdChanged.subscribe([this](DideDorNoPayload) { captureOnAnotherThreadAndWait(); });
    sdk->close();
    joinCaller();
    EXPECT_EQ(waitSucceeded, false);
    EXPECT_TRUE(capturedNames().empty()) << "the capture found the instance closed";
}

}  // namespace
}  // namespace didedor::testing
