// The logs endpoint of the upload queues: records stored in their dictionary form, limits read
// from the configuration's logs options whenever the queue asks, and batches sent as one logs
// request body through the SDK's analytics HTTP client, `Api`, which offers
//   void logs(const nlohmann::json& payload, std::function<void(DideDorUploadInfo)> completion);
// (the SDK passes its DideDorApi; tests may pass a recording client).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/logs/logs_payload.h"
#include "DideDor/transport/log_record.h"
#include "DideDor/transport/queue_endpoint.h"

namespace didedor {

// A record's stored bytes; nothing for a level outside the six, which no encoder can name.
std::optional<std::string> encodeLogRecordBytes(const DideDorLogRecord& record);
std::optional<DideDorLogRecord> decodeLogRecordBytes(const std::string& bytes);

// Everything but the sending.
QueueEndpoint<DideDorLogRecord> logsEndpointBase();

// `resource` and `sdkVersion` are read once, at set-up, and go into every request body.
template <typename Api>
QueueEndpoint<DideDorLogRecord> logsEndpoint(std::shared_ptr<Api> api, nlohmann::json resource,
                                             std::string sdkVersion) {
    auto endpoint = logsEndpointBase();
    endpoint.send = [api, resource = std::move(resource), sdkVersion = std::move(sdkVersion)](
                        std::vector<DideDorLogRecord> records,
                        QueueEndpoint<DideDorLogRecord>::Completion completion) {
        api->logs(encodeLogsPayload(records, resource, sdkVersion), std::move(completion));
    };
    return endpoint;
}

}  // namespace didedor
