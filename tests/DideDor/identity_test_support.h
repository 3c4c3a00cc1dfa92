// The identity, groups and flags tests of the SDK facade: an SDK against the service double that
// loads flags only when asked, so the double sees exactly the flag reloads the facade makes, and
// every event it queued.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {

class IdentityFacadeTest : public FacadeTest {
protected:
    std::shared_ptr<DideDorSDK> makeSdk(const std::function<void(DideDorConfig&)>& adjust = {},
                                        const std::string& token = kToken) {
        auto config = makeConfig(token);
        config->preloadFeatureFlags = false;
        config->disableRemoteConfigForTesting = true;
        if (adjust) {
            adjust(*config);
        }
        auto sdk = DideDorSDK::with(config, apiFactory());
        recordEvents(*sdk);
        return sdk;
    }

    void recordEvents(DideDorSDK& sdk) {
        eventsToken = sdk.onEventCaptured.subscribe(
            [events = events](const DideDorEvent& event) { events->add(event); });
    }

    // Asks for a reload and waits for its answer. Reloads run one after another, so the ones the
    // facade started before have been answered too.
    static void loadFlags(DideDorSDK& sdk) {
        auto done = std::make_shared<Awaited<bool>>();
        sdk.reloadFeatureFlags([done] { done->set(true); });
        ASSERT_TRUE(done->wait());
    }

    std::vector<DideDorEvent> eventsNamed(const std::string& name) {
        std::vector<DideDorEvent> named;
        for (DideDorEvent& event : events->values()) {
            if (event.event == name) {
                named.push_back(std::move(event));
            }
        }
        return named;
    }

    // Captures an event and loads flags, so that the event and the last flags request tell what the
    // SDK holds now; nothing when the event did not arrive once.
    std::optional<DideDorEvent> captureAndLoadFlags(DideDorSDK& sdk, const std::string& name) {
        sdk.capture(name);
        loadFlags(sdk);
        std::vector<DideDorEvent> named = eventsNamed(name);
        return named.size() == 1 ? std::optional(std::move(named.front())) : std::nullopt;
    }

    std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const DideDorEvent& event : events->values()) {
            names.push_back(event.event);
        }
        return names;
    }

    std::vector<nlohmann::json> flagsRequests() {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : server.control().requests("/flags")) {
            bodies.push_back(nlohmann::json::parse(request.body, nullptr, false));
        }
        return bodies;
    }

    void serveFlags(const nlohmann::json& flags) {
        server.control().analytics().setFlagsAnswer({{"flags", flags},
                                                     {"requestId", "request-1"},
                                                     {"evaluatedAt", 1'700'000'000},
                                                     {"errorsWhileComputingFlags", false}});
    }

    const std::shared_ptr<Recorder<DideDorEvent>> events = std::make_shared<Recorder<DideDorEvent>>();
    std::shared_ptr<RegistrationToken> eventsToken;
};

}  // namespace didedor::testing
