// The capture road for events nothing on the caller's thread reads: the caller takes what the event
// says about this moment (identity, session, context, shared properties) and its place in the
// queue; sanitising, assembling and encoding happen on the queue's worker.
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/transport/json_utils.h"
#include "DideDor/transport/queue_endpoint.h"

namespace didedor {

bool DideDorSDK::isAssembledOnWorker(const Components& components, const std::string& event) const {
    // Replay events are routed by what before-send gives back and exception events carry the steps
    // taken before them; both stay on the caller's road.
    return event != rawValue(CoreEventName::snapshot) && !isExceptionEvent(event) &&
           !components.config->propertiesSanitizer && components.config->beforeSend->passesEverything() &&
           !onEventCaptured.hasSubscribers();
}

bool DideDorSDK::queueAssembledOnWorker(const Components& components, std::string event,
                                        nlohmann::json properties, PersonUpdate person,
                                        std::string distinctId,
                                        std::optional<std::chrono::system_clock::time_point> timestamp,
                                        std::chrono::system_clock::time_point eventTime) {
    if (!acceptableNaming(components, event, distinctId)) {
        return false;
    }
    EventPropertySnapshot snapshot = snapshotEventProperties(propertySources(components), properties, true,
                                                             timestamp, SharedPartCopy::later);
    setPersonPropertiesForFlagsIfNeeded(components, person.userProperties, person.userPropertiesSetOnce);
    // What the event adds to the SDK's shared properties, which wait with it only as the one map
    // all events share.
    const size_t bytes = approximateEventRecordBytes(
        event, distinctId, approximateJsonBytes(properties) + approximatePersonUpdateBytes(person));
    // The task's captures are its own, not const, so handing the task over moves them.
    components.queue->addMadeOnWorker(
        [name = std::move(event), distinctId = std::move(distinctId), properties = std::move(properties),
         person = std::move(person), snapshot = std::move(snapshot), eventTime,
         uuid = TimeBasedEpochGenerator::shared().v7()]() mutable {
            const PersonPropertyUpdates updates{sanitizeDictionary(person.userProperties),
                                                sanitizeDictionary(person.userPropertiesSetOnce),
                                                std::move(person.groups)};
            nlohmann::json assembled = assembleEventProperties(
                std::move(snapshot), distinctId, sanitizedObject(std::move(properties)), updates);
            return DideDorEvent(std::move(name), std::move(distinctId), std::move(assembled), eventTime,
                                uuid);
        },
        bytes);
    return true;
}

}  // namespace didedor
