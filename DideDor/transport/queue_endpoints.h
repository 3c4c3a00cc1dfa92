// The event and session-replay endpoints of the upload queues. They send through the SDK's
// analytics HTTP client, `Api`, which offers
//   void batch(std::vector<DideDorEvent> events, std::function<void(DideDorUploadInfo)> completion);
//   void snapshot(std::vector<DideDorEvent> events, std::function<void(DideDorUploadInfo)> completion);
// (the SDK passes its DideDorApi; tests pass a recording client).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DideDor/transport/config.h"
#include "DideDor/transport/queue_endpoint.h"

namespace didedor {

inline constexpr std::string_view kQueueLabelPrefix = "io.didedor.";

// The name of a queue's worker.
inline std::string queueLabel(std::string_view name) {
    return std::string(kQueueLabelPrefix).append(name);
}

// What the event and replay endpoints share: the configuration's limits, the event's JSON form
// and the retriable statuses of events.
QueueEndpoint<DideDorEvent> eventEndpointBase(StorageKey key, std::vector<StorageKey> oldKeys,
                                              std::string label);

template <typename Api>
QueueEndpoint<DideDorEvent> eventsEndpoint(std::shared_ptr<Api> api) {
    auto endpoint = eventEndpointBase(
        StorageKey::queue, {StorageKey::oldQueueFolder, StorageKey::oldQueuePlist}, queueLabel("Queue"));
    endpoint.describe = [](const DideDorEvent& event) { return "event '" + event.event + "'"; };
    endpoint.send = [api](std::vector<DideDorEvent> events,
                          QueueEndpoint<DideDorEvent>::Completion completion) {
        api->batch(std::move(events), std::move(completion));
    };
    return endpoint;
}

template <typename Api>
QueueEndpoint<DideDorEvent> replayEndpoint(std::shared_ptr<Api> api) {
    auto endpoint =
        eventEndpointBase(StorageKey::replayQeueue, {StorageKey::oldReplayQueue}, queueLabel("ReplayQueue"));
    endpoint.describe = [](const DideDorEvent&) { return std::string("snapshot"); };
    endpoint.send = [api](std::vector<DideDorEvent> events,
                          QueueEndpoint<DideDorEvent>::Completion completion) {
        api->snapshot(std::move(events), std::move(completion));
    };
    return endpoint;
}

}  // namespace didedor
