// The facade's tests: an SDK set up against the live service double, whose uploads a test can
// wait for, and the events it queued.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DideDor/facade/didedor_sdk.h"
#include "tests/DideDor/api_test_support.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor::testing {

// The SDK's client, telling `answers` after the queue has been given each event or replay
// upload's answer.
class AnsweringApi : public DideDorApi {
public:
    AnsweringApi(std::shared_ptr<DideDorConfig> config, std::shared_ptr<Recorder<DideDorUploadInfo>> answers)
        : DideDorApi(std::move(config), 10, standingClock), answers_(std::move(answers)) {}

    void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) override {
        DideDorApi::batch(events, answering(std::move(completion)));
    }
    void snapshot(std::vector<DideDorEvent> events, UploadCompletion completion) override {
        DideDorApi::snapshot(std::move(events), answering(std::move(completion)));
    }

private:
    UploadCompletion answering(UploadCompletion completion) const {
        return [answers = answers_, completion = std::move(completion)](DideDorUploadInfo info) {
            completion(info);
            answers->add(std::move(info));
        };
    }

    const std::shared_ptr<Recorder<DideDorUploadInfo>> answers_;
};

// A value that opens `depth` containers at once: [[…]].
inline nlohmann::json nestedArrays(size_t depth) {
    nlohmann::json value = nlohmann::json::array();
    for (size_t level = 1; level < depth; ++level) {
        value = nlohmann::json::array({std::move(value)});
    }
    return value;
}

class FacadeTest : public ApiTest {
protected:
    std::shared_ptr<DideDorConfig> makeConfig(const std::string& token = kToken) {
        auto made = std::make_shared<DideDorConfig>(token, server.baseUrl());
        made->flushAt = 50;
        made->disableReachabilityForTesting = true;
        made->disableQueueTimerForTesting = true;
        // The capture integrations send events of their own; the tests that want them say so.
        made->captureApplicationLifecycleEvents = false;
        made->captureScreenViews = false;
        return made;
    }

    DideDorSDK::ApiFactory apiFactory() {
        return [answers = answers](std::shared_ptr<DideDorConfig> config) {
            return std::make_shared<AnsweringApi>(std::move(config), answers);
        };
    }

    // Collects the uuids of the events the SDK queued.
    void recordCaptures(DideDorSDK& sdk) {
        captureToken = sdk.onEventCaptured.subscribe(
            [captured = captured](const DideDorEvent& event) { captured.add(event.uuid.toString()); });
    }

    std::vector<std::string> receivedUuids() {
        std::vector<std::string> uuids;
        for (const nlohmann::json& event : server.control().analytics().batchEvents()) {
            uuids.push_back(event.value("uuid", ""));
        }
        return uuids;
    }

    TempDataHome home;
    std::shared_ptr<Recorder<DideDorUploadInfo>> answers = std::make_shared<Recorder<DideDorUploadInfo>>();
    Recorder<std::string> captured;
    std::shared_ptr<RegistrationToken> captureToken;
};

}  // namespace didedor::testing
