// The capture road for events nothing on the caller's thread reads: the caller takes what the event
// says about this moment (identity, session, context, shared properties) and its place in the
// queue; sanitising, assembling, before-send (where the host allows it there) and encoding happen
// on the queue's worker.
#include "DideDor/core/before_send_chain.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/transport/json_utils.h"
#include "DideDor/transport/queue_endpoint.h"

namespace didedor {

struct DideDorSDK::BeforeSendOnWorker {
    std::shared_ptr<const BeforeSendChain<DideDorEvent>> chain;
    // Where an event goes that before-send names "$snapshot", as on the caller's road.
    std::weak_ptr<DideDorReplayQueue> replayQueue;
    // The distinct id an event that before-send leaves without one gets: the one current at its
    // capture. Absent when the event was captured with that one.
    std::optional<std::string> currentDistinctId;
};

DideDorSDK::CaptureRoad DideDorSDK::captureRoad(const Components& components, const std::string& event,
                                                const PersonUpdate& person, CaptureAnswer answer) const {
    // Replay events are routed by what before-send gives back and exception events carry the steps
    // taken before them; both stay on the caller's road.
    if (event == rawValue(CoreEventName::snapshot) || isExceptionEvent(event) ||
        components.config->propertiesSanitizer || onEventCaptured.hasSubscribers()) {
        return CaptureRoad::caller;
    }
    if (components.config->beforeSend->passesEverything()) {
        return CaptureRoad::worker;
    }
    // Only a kept event feeds its person properties to the flags, which must know them before the
    // capture returns.
    const bool keepingDecidesNow = answer == CaptureAnswer::read || !person.userProperties.empty() ||
                                   !person.userPropertiesSetOnce.empty();
    return components.config->beforeSendMayRunOnWorker && !keepingDecidesNow
               ? CaptureRoad::workerWithBeforeSend
               : CaptureRoad::caller;
}

bool DideDorSDK::queueAssembledOnWorker(const Components& components, CaptureRoad road, std::string event,
                                        nlohmann::json properties, PersonUpdate person,
                                        std::optional<std::string> givenDistinctId,
                                        std::optional<std::chrono::system_clock::time_point> timestamp,
                                        std::chrono::system_clock::time_point eventTime) {
    EventPropertySnapshot snapshot = snapshotEventProperties(propertySources(components), properties, true,
                                                             timestamp, SharedPartCopy::later);
    const bool distinctIdGiven = givenDistinctId.has_value();
    std::string distinctId = distinctIdFor(std::move(givenDistinctId), snapshot);
    // The user at the snapshot, when the event names another: the one an empty id is replaced by.
    std::string current = distinctIdGiven ? std::move(snapshot.distinctId) : std::string();
    std::optional<BeforeSendOnWorker> beforeSend;
    if (road == CaptureRoad::workerWithBeforeSend) {
        // The name and distinct id are judged as before-send leaves them, on the worker.
        beforeSend = BeforeSendOnWorker{components.config->beforeSend, components.replayQueue,
                                        distinctIdGiven ? std::optional(std::move(current)) : std::nullopt};
    } else if (!acceptableNaming(event, distinctId, [&current] { return current; })) {
        return false;
    }
    setPersonPropertiesForFlagsIfNeeded(components, person.userProperties, person.userPropertiesSetOnce);
    // What the event adds to the SDK's shared properties, which wait with it only as the one map
    // all events share.
    const size_t bytes = approximateEventRecordBytes(
        event, distinctId, approximateJsonBytes(properties) + approximatePersonUpdateBytes(person));
    // The task's captures are its own, not const, so handing the task over moves them.
    components.queue->addMadeOnWorker(
        [name = std::move(event), distinctId = std::move(distinctId), properties = std::move(properties),
         person = std::move(person), snapshot = std::move(snapshot), eventTime,
         uuid = TimeBasedEpochGenerator::shared().v7(),
         beforeSend = std::move(beforeSend)]() mutable -> std::optional<DideDorEvent> {
            const PersonPropertyUpdates updates{sanitizeDictionary(person.userProperties),
                                                sanitizeDictionary(person.userPropertiesSetOnce),
                                                std::move(person.groups)};
            nlohmann::json assembled = assembleEventProperties(
                std::move(snapshot), distinctId, sanitizedObject(std::move(properties)), updates);
            DideDorEvent built(std::move(name), std::move(distinctId), std::move(assembled), eventTime, uuid);
            if (!beforeSend) {
                return built;
            }
            return finishOnWorker(std::move(built), *beforeSend);
        },
        bytes);
    return true;
}

std::optional<DideDorEvent> DideDorSDK::finishOnWorker(DideDorEvent event, BeforeSendOnWorker& beforeSend) {
    const std::string current =
        beforeSend.currentDistinctId ? std::move(*beforeSend.currentDistinctId) : event.distinctId;
    std::optional<DideDorEvent> kept = keptByBeforeSend(*beforeSend.chain, std::move(event));
    if (!kept || !acceptableNaming(kept->event, kept->distinctId, [&current] { return current; })) {
        return std::nullopt;
    }
    if (kept->event != rawValue(CoreEventName::snapshot)) {
        return kept;
    }
    // A replay event belongs to a session or to nothing.
    const auto replayQueue = beforeSend.replayQueue.lock();
    if (replayQueue && kept->properties.contains("$session_id")) {
        replayQueue->add(std::move(*kept));
    }
    return std::nullopt;
}

}  // namespace didedor
