// What an upload queue needs to know about its kind of record: where it is stored, its limits,
// how a record becomes bytes and back, and how a batch is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DideDor/core/storage_key.h"
#include "DideDor/transport/event.h"
#include "DideDor/transport/upload_info.h"

namespace didedor {

class DideDorConfig;

// The most bytes of records a queue keeps, on disk and waiting in memory together.
inline constexpr int64_t kMaxQueueBytes = int64_t{32} << 20;

template <typename Record>
struct QueueEndpoint {
    using Completion = std::function<void(DideDorUploadInfo)>;

    StorageKey storageKey;
    std::vector<StorageKey> oldStorageKeys;
    std::string dispatchQueueLabel;
    std::function<int64_t(const DideDorConfig&)> initialCap;
    std::function<int64_t(const DideDorConfig&)> initialFlushAt;
    std::function<int64_t(const DideDorConfig&)> maxQueueSize;
    std::function<int64_t(const DideDorConfig&)> maxQueueBytes = [](const DideDorConfig&) {
        return kMaxQueueBytes;
    };
    std::function<double(const DideDorConfig&)> flushIntervalSeconds;
    std::function<int64_t(const DideDorConfig&)> rateCapMax;
    std::function<double(const DideDorConfig&)> rateCapWindowSeconds;
    std::function<std::optional<std::string>(const Record&)> encode;
    std::function<std::optional<Record>(const std::string&)> decode;
    std::function<std::string(const Record&)> describe;
    // About what encode() makes of the record (see approximateJsonBytes), told before it is encoded.
    std::function<size_t(const Record&)> approximateBytes;
    // Calls the completion exactly once, on any thread.
    std::function<void(std::vector<Record>, Completion)> send;
    std::function<bool(int64_t)> isRetriableStatusCode;
};

// An event's JSON form as stored in its queue file. Text that is not valid UTF-8 (a before-send
// block may leave such) is repaired with U+FFFD and reported, never thrown.
std::optional<std::string> encodeEventRecord(const DideDorEvent& event);
std::optional<DideDorEvent> decodeEventRecord(const std::string& bytes);
// About what an event's record takes encoded (see approximateJsonBytes), from its name, distinct
// id and what its properties take.
size_t approximateEventRecordBytes(std::string_view name, std::string_view distinctId,
                                   size_t propertiesBytes);
size_t approximateEventRecordBytes(const DideDorEvent& event);

// Events and replay: redirects, 408, 429 and server errors, except 501 (the server will never
// implement the request).
bool isRetriableEventStatus(int64_t status);
// Logs: 408, 429 and every server error.
bool isRetriableLogsStatus(int64_t status);

}  // namespace didedor
