/*
 * Turns log records into stored bytes and back, and builds the queue endpoint that ties those two
 * functions to limits taken from the logs options. The limit lambdas capture nothing and receive
 * the configuration on each call, so config.logs must be set whenever one runs. Sending is left
 * unset here; logsEndpoint in the header adds it to the returned object.
 */
#include "DideDor/logs/logs_endpoint.h"

#include <algorithm>

#include "DideDor/transport/api.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/json_utils.h"
#include "DideDor/transport/queue_endpoints.h"

namespace didedor {

std::optional<std::string> encodeLogRecordBytes(const DideDorLogRecord& record) {
    if (!logSeverityFromRaw(static_cast<int>(record.level))) {
        return std::nullopt;
    }
    return jsonBytes(record.toDictionary());
}

std::optional<DideDorLogRecord> decodeLogRecordBytes(const std::string& bytes) {
    const std::optional<nlohmann::json> dictionary = dictionaryFromJSONData(bytes);
    if (!dictionary) {
        return std::nullopt;
    }
    return DideDorLogRecord::fromDictionary(*dictionary);
}

QueueEndpoint<DideDorLogRecord> logsEndpointBase() {
    QueueEndpoint<DideDorLogRecord> endpoint;
    endpoint.storageKey = StorageKey::logsQueue;
    endpoint.dispatchQueueLabel = queueLabel("LogsQueue");
    endpoint.initialCap = [](const DideDorConfig& config) { return config.logs->maxBatchSize; };
    endpoint.initialFlushAt = [](const DideDorConfig& config) { return config.logs->flushAt; };
    endpoint.maxQueueSize = [](const DideDorConfig& config) { return config.logs->maxBufferSize; };
    endpoint.flushIntervalSeconds = [](const DideDorConfig& config) {
        return config.logs->flushIntervalSeconds;
    };
    // A negative cap or window reads as 0, which switches the cap off.
    endpoint.rateCapMax = [](const DideDorConfig& config) {
        // The explicit int64_t gives both arguments of std::max one type; -5 becomes 0 and 200
        // stays 200.
        return std::max<int64_t>(config.logs->rateCapMaxLogs, 0);
    };
    endpoint.rateCapWindowSeconds = [](const DideDorConfig& config) {
        return std::max(config.logs->rateCapWindowSeconds, 0.0);
    };
    endpoint.encode = encodeLogRecordBytes;
    endpoint.decode = decodeLogRecordBytes;
    endpoint.approximateBytes = [](const DideDorLogRecord& record) {
        // The record's keys, times, ids and level.
        constexpr size_t kRecordFraming = 256;
        // An estimate, not the encoded length: a 100-byte body with attributes estimated at 44
        // counts as 256 + 100 + 44 = 400.
        return kRecordFraming + record.body.size() + approximateJsonBytes(record.attributes);
    };
    endpoint.describe = [](const DideDorLogRecord& record) {
        return "log '" + std::string(name(record.level)) + "'";
    };
    endpoint.isRetriableStatusCode = isRetriableLogsStatus;
    return endpoint;
}

}  // namespace didedor
