// The capture pipeline of DideDorSDK: gate, opt-out, property assembly, event, and the event or
// replay queue.
#include "DideDor/core/before_send_chain.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/json_utils.h"
#include "DideDor/transport/queue_endpoint.h"

namespace didedor {

namespace {

constexpr std::string_view kCaptureCaller =
    "captureInternal(_:distinctId:properties:userProperties:userPropertiesSetOnce:groups:timestamp:"
    "skipBuildProperties:)";

bool hasPersonData(const DideDorSDK::PersonUpdate& person) {
    return !person.userProperties.empty() || !person.userPropertiesSetOnce.empty() || !person.groups.empty();
}

}  // namespace

size_t DideDorSDK::approximatePersonUpdateBytes(const PersonUpdate& person) {
    size_t bytes =
        approximateJsonBytes(person.userProperties) + approximateJsonBytes(person.userPropertiesSetOnce);
    for (const auto& [type, key] : person.groups) {
        bytes += type.size() + key.size();
    }
    return bytes;
}

void DideDorSDK::capture(std::string event, nlohmann::json properties, std::optional<std::string> distinctId,
                         std::optional<std::chrono::system_clock::time_point> timestamp) {
    // Null values say that the event sets nothing on its person as well as empty objects do, and
    // allocate nothing.
    captureEvent(std::move(event), std::move(properties), PersonUpdate{nullptr, nullptr, {}},
                 std::move(distinctId), timestamp, CaptureAnswer::ignored);
}

void DideDorSDK::capture(std::string event, nlohmann::json properties, const PersonUpdate& person,
                         std::optional<std::string> distinctId,
                         std::optional<std::chrono::system_clock::time_point> timestamp) {
    captureEvent(std::move(event), std::move(properties), person, std::move(distinctId), timestamp,
                 CaptureAnswer::ignored);
}

bool DideDorSDK::captureEvent(std::string event, nlohmann::json properties, PersonUpdate person,
                              std::optional<std::string> distinctId,
                              std::optional<std::chrono::system_clock::time_point> timestamp,
                              CaptureAnswer answer) {
    const auto components = sendingGate();
    if (!components) {
        return false;
    }
    if (isIgnoredException(*components, event, properties)) {
        return false;
    }
    const bool appendSharedProps = event != rawValue(CoreEventName::snapshot);
    const auto eventTime = timestamp.value_or(std::chrono::system_clock::now());
    // Without person processing the event still counts; only what it says about the person goes.
    if (hasPersonData(person) && !requirePersonProcessing(*components, kCaptureCaller)) {
        person = PersonUpdate{};
    }
    if (const CaptureRoad road = captureRoad(*components, event, person, answer);
        road != CaptureRoad::caller) {
        return queueAssembledOnWorker(*components, road, std::move(event), std::move(properties),
                                      std::move(person), std::move(distinctId), timestamp, eventTime);
    }
    const PersonPropertyUpdates updates{sanitizeDictionary(person.userProperties),
                                        sanitizeDictionary(person.userPropertiesSetOnce), person.groups};
    nlohmann::json sanitised = sanitizedObject(std::move(properties));
    EventPropertySnapshot snapshot =
        snapshotEventProperties(propertySources(*components), sanitised, appendSharedProps, timestamp);
    // Not read before the snapshot: the user must be the one its identity flags describe.
    std::string eventDistinctId = distinctIdFor(std::move(distinctId), snapshot);
    // Measured from its parts: walking the whole event on this thread would cost more than the rest.
    const size_t approximateBytes = approximateEventRecordBytes(
        event, eventDistinctId,
        snapshot.approximateBytes + approximateJsonBytes(sanitised) + approximatePersonUpdateBytes(person));
    nlohmann::json assembled =
        assembleEventProperties(std::move(snapshot), eventDistinctId, std::move(sanitised), updates);
    attachExceptionSteps(event, assembled);

    std::optional<DideDorEvent> built =
        buildEvent(std::move(event), std::move(eventDistinctId), std::move(assembled), eventTime);
    if (!built) {
        return false;
    }
    // Routed by the name before-send gave back. A replay event belongs to a session or to nothing.
    const bool isReplay = built->event == rawValue(CoreEventName::snapshot);
    if (isReplay && !built->properties.contains("$session_id")) {
        return false;
    }
    setPersonPropertiesForFlagsIfNeeded(*components, person.userProperties, person.userPropertiesSetOnce);
    if (isReplay) {
        components->replayQueue->add(*built);
        onEventCaptured.invoke(*built);
    } else {
        queueEvent(*components, std::move(*built), approximateBytes);
    }
    return true;
}

std::optional<DideDorEvent> DideDorSDK::buildEvent(std::string event, std::string distinctId,
                                                   nlohmann::json properties,
                                                   std::chrono::system_clock::time_point timestamp) {
    const auto components = gate();
    if (!components) {
        return std::nullopt;
    }
    if (!sanitizeProperties(*components->config, event, properties)) {
        reportDroppedEvent(event);
        return std::nullopt;
    }
    std::optional<DideDorEvent> kept =
        keptByBeforeSend(*components->config->beforeSend,
                         DideDorEvent(std::move(event), std::move(distinctId), std::move(properties),
                                      timestamp, TimeBasedEpochGenerator::shared().v7()));
    if (!kept) {
        return std::nullopt;
    }
    return acceptableEvent(*components, std::move(*kept));
}

std::optional<DideDorEvent> DideDorSDK::keptByBeforeSend(const BeforeSendChain<DideDorEvent>& chain,
                                                         DideDorEvent event) {
    // The name moves on with the event; the line that reports a drop needs a copy only while the
    // debug log is on, and copying it costs the capturing thread an allocation.
    const std::string nameIfDropped = isDebugLogEnabled() ? event.event : std::string();
    std::optional<DideDorEvent> kept = chain.run(std::move(event));
    if (!kept) {
        reportDroppedEvent(nameIfDropped);
    }
    return kept;
}

void DideDorSDK::reportDroppedEvent(const std::string& event) {
    std::string message = "DideDor event " + event + " was dropped";
    if (coreEventNameFromRaw(event)) {
        message += ". This can cause unexpected behavior.";
    }
    debugLog(message);
}

bool DideDorSDK::sanitizeProperties(const DideDorConfig& config, const std::string& event,
                                    nlohmann::json& properties) {
    if (!config.propertiesSanitizer) {
        return true;
    }
    // Like a before-send block, a sanitiser that throws drops the event and nothing else.
    try {
        properties = config.propertiesSanitizer->sanitize(std::move(properties));
        return true;
    } catch (const std::exception& error) {
        debugLog("The properties sanitizer threw for event " + event + ": " + error.what());
    } catch (...) {
        debugLog("The properties sanitizer threw for event " + event);
    }
    return false;
}

std::optional<DideDorEvent> DideDorSDK::acceptableEvent(const Components& components, DideDorEvent event) {
    if (!acceptableNaming(components, event.event, event.distinctId)) {
        return std::nullopt;
    }
    return event;
}

bool DideDorSDK::acceptableNaming(const Components& components, const std::string& event,
                                  std::string& distinctId) {
    return acceptableNaming(event, distinctId,
                            [&components] { return components.storageManager->getDistinctId(); });
}

bool DideDorSDK::acceptableNaming(const std::string& event, std::string& distinctId,
                                  const std::function<std::string()>& currentDistinctId) {
    // The service refuses a batch holding such an event whole, and would lose the others with it.
    if (event.empty()) {
        debugLog("DideDor event without a name was dropped");
        return false;
    }
    if (distinctId.empty()) {
        distinctId = currentDistinctId();
        if (distinctId.empty()) {
            debugLog("DideDor event " + event + " without a distinct id was dropped");
            return false;
        }
        debugLog("DideDor event " + event + " had no distinct id; it carries the current one");
    }
    return true;
}

std::optional<std::string> DideDorSDK::getSessionId() {
    if (!gate()) {
        return std::nullopt;
    }
    return sessionManager_->getSessionId(std::chrono::system_clock::now(), true);
}

}  // namespace didedor
