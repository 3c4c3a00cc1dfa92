/*
 * Converts events to stored bytes and back, estimates their size and sorts HTTP statuses into
 * retriable or not. eventEndpointBase() ties these functions to the configuration's limits, which
 * are read from the configuration passed at each call. It leaves describe and send empty, so the
 * caller has to set both before the endpoint is used.
 */
#include "DideDor/transport/queue_endpoint.h"

#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

namespace {

constexpr int64_t kNotImplemented = 501;

bool isTransientClientStatus(int64_t status) {
    return status == 408 || status == 429;
}

bool isServerError(int64_t status) {
    return status >= 500 && status <= 599;
}

}  // namespace

std::optional<std::string> encodeEventRecord(const DideDorEvent& event) {
    const nlohmann::json json = event.toJSON();
    try {
        // The strict dump throws on text that is not UTF-8, which is how the damage is noticed and
        // logged before the lenient dump replaces it.
        return json.dump();
    } catch (const nlohmann::json::type_error&) {
        // The name may itself be the broken text, so it is dumped leniently too; a strict dump
        // here would throw out of the handler.
        debugLog("Event '" +
                 nlohmann::json(event.event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                 "' holds text that is not UTF-8; it is sent with replacement characters");
        return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

std::optional<DideDorEvent> decodeEventRecord(const std::string& bytes) {
    const std::optional<nlohmann::json> dictionary = dictionaryFromJSONData(bytes);
    if (!dictionary) {
        return std::nullopt;
    }
    return DideDorEvent::fromJSON(*dictionary);
}

size_t approximateEventRecordBytes(std::string_view name, std::string_view distinctId,
                                   size_t propertiesBytes) {
    // The record's keys, its uuid and its timestamp.
    constexpr size_t kRecordFraming = 128;
    // A 9-byte name, a 36-byte distinct id and 200 bytes of properties give 128 + 9 + 36 + 200 =
    // 373.
    return kRecordFraming + name.size() + distinctId.size() + propertiesBytes;
}

size_t approximateEventRecordBytes(const DideDorEvent& event) {
    return approximateEventRecordBytes(event.event, event.distinctId, approximateJsonBytes(event.properties));
}

// So 302, 429 and 503 are retriable, while 400, 404, 501 and a status of 0 are not.
bool isRetriableEventStatus(int64_t status) {
    return (status >= 300 && status <= 399) || isTransientClientStatus(status) ||
           (isServerError(status) && status != kNotImplemented);
}

// Differs from events at two points: 501 is retriable here and redirects are not.
bool isRetriableLogsStatus(int64_t status) {
    return isTransientClientStatus(status) || isServerError(status);
}

QueueEndpoint<DideDorEvent> eventEndpointBase(StorageKey key, std::vector<StorageKey> oldKeys,
                                              std::string label) {
    QueueEndpoint<DideDorEvent> endpoint;
    endpoint.storageKey = key;
    endpoint.oldStorageKeys = std::move(oldKeys);
    endpoint.dispatchQueueLabel = std::move(label);
    // These limits are passed on as configured; raising values below 1 is left to queueLimits().
    endpoint.initialCap = [](const DideDorConfig& config) { return config.maxBatchSize; };
    endpoint.initialFlushAt = [](const DideDorConfig& config) { return config.flushAt; };
    endpoint.maxQueueSize = [](const DideDorConfig& config) { return config.maxQueueSize; };
    endpoint.flushIntervalSeconds = [](const DideDorConfig& config) { return config.flushIntervalSeconds; };
    endpoint.rateCapMax = [](const DideDorConfig&) { return int64_t{0}; };
    endpoint.rateCapWindowSeconds = [](const DideDorConfig&) { return 0.0; };
    endpoint.encode = encodeEventRecord;
    endpoint.decode = decodeEventRecord;
    // Wrapped in a lambda because the function is overloaded, and its bare name would not tell
    // std::function which one to take.
    endpoint.approximateBytes = [](const DideDorEvent& event) { return approximateEventRecordBytes(event); };
    endpoint.isRetriableStatusCode = isRetriableEventStatus;
    return endpoint;
}

}  // namespace didedor
