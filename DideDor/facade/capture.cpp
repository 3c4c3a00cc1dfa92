// The capture pipeline of DideDorSDK: gate, opt-out, property assembly, event, queue.
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

void DideDorSDK::capture(const std::string& event, const nlohmann::json& properties,
                         std::optional<std::string> distinctId,
                         std::optional<std::chrono::system_clock::time_point> timestamp) {
    const auto components = sendingGate();
    if (!components) {
        return;
    }
    const bool appendSharedProps = event != rawValue(CoreEventName::snapshot);
    const auto eventTime = timestamp.value_or(std::chrono::system_clock::now());
    const std::string eventDistinctId =
        distinctId ? *distinctId : components->storageManager->getDistinctId();
    const nlohmann::json sanitised = sanitizeDictionary(properties).value_or(nlohmann::json::object());
    const EventPropertySources sources{components->context.get(), components->storage.get(),
                                       components->storageManager.get(), sessionManager_.get(),
                                       isPersonProcessing(*components)};
    nlohmann::json assembled =
        buildEventProperties(sources, eventDistinctId, sanitised, appendSharedProps, timestamp);

    std::optional<DideDorEvent> built = buildEvent(event, eventDistinctId, std::move(assembled), eventTime);
    if (!built) {
        return;
    }
    components->queue->add(*built);
    onEventCaptured.invoke(*built);
}

std::optional<DideDorEvent> DideDorSDK::buildEvent(const std::string& event, const std::string& distinctId,
                                                   nlohmann::json properties,
                                                   std::chrono::system_clock::time_point timestamp) {
    const auto components = gate();
    if (!components) {
        return std::nullopt;
    }
    if (components->config->propertiesSanitizer) {
        properties = components->config->propertiesSanitizer->sanitize(std::move(properties));
    }
    DideDorEvent built(event, distinctId, std::move(properties), timestamp,
                       TimeBasedEpochGenerator::shared().v7());
    std::optional<DideDorEvent> kept = components->config->beforeSend->run(std::move(built));
    if (!kept) {
        std::string message = "DideDor event " + event + " was dropped";
        if (coreEventNameFromRaw(event)) {
            message += ". This can cause unexpected behavior.";
        }
        debugLog(message);
    }
    return kept;
}

std::optional<std::string> DideDorSDK::getSessionId() {
    if (!gate()) {
        return std::nullopt;
    }
    return sessionManager_->getSessionId(std::chrono::system_clock::now(), true);
}

}  // namespace didedor
