// DideDorQueue: the upload queue of one kind of record (events, replay snapshots, logs). add()
// moves the record to its UploadQueueEngine's worker, which encodes it with the endpoint, stores
// and uploads it (see there for durability, limits, the on-disk layout and the retry schedule).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DideDor/core/reachability.h"
#include "DideDor/core/storage.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/queue_endpoint.h"
#include "DideDor/transport/upload_queue_engine.h"

namespace didedor {

template <typename Record>
class DideDorQueue {
public:
    DideDorQueue(
        const DideDorConfig& config, const DideDorStorage& storage,
        std::shared_ptr<Reachability> reachability, QueueEndpoint<Record> endpoint,
        std::function<DideDorDate()> clock = [] { return std::chrono::system_clock::now(); })
        : endpoint_(std::make_shared<QueueEndpoint<Record>>(std::move(endpoint))),
          engine_(UploadQueueEngine::create(settingsFor(config, storage, endpoint_, std::move(clock)),
                                            std::move(reachability))) {}
    ~DideDorQueue() = default;
    DideDorQueue(const DideDorQueue&) = delete;
    DideDorQueue& operator=(const DideDorQueue&) = delete;

    void start(bool skipReachability, bool skipTimer) { engine_->start(skipReachability, skipTimer); }
    void stop() { engine_->stop(); }

    // Takes the record as it is: nothing of it is read on the caller's thread.
    void add(Record record) { add(std::make_shared<const Record>(std::move(record))); }
    // The same for a record the caller still reads meanwhile; whichever side lets go of it last
    // frees it.
    void add(std::shared_ptr<const Record> record) {
        const size_t bytes = endpoint_->approximateBytes(*record);
        add(std::move(record), bytes);
    }
    // The same for a caller that knows about what the record takes encoded, and so spares a walk
    // through all of it.
    void add(std::shared_ptr<const Record> record, size_t approximateBytes) {
        engine_->add(
            [endpoint = endpoint_, record = std::move(record)] { return encode(*endpoint, *record); },
            approximateBytes);
    }
    // Takes the record's place in the queue now and leaves making it to the worker, for a caller
    // that needs nothing of the record itself. `make` (a callable giving a std::optional<Record>,
    // nothing when there is no record to store after all) goes into the queue's task as it is, so
    // handing it over allocates once; `approximateBytes` is about what the record will take
    // encoded.
    template <typename Make>
    void addMadeOnWorker(Make make, size_t approximateBytes) {
        engine_->add(
            [endpoint = endpoint_, make = std::move(make)]() mutable -> std::optional<EncodedRecord> {
                std::optional<Record> made = make();
                if (!made) {
                    return std::nullopt;
                }
                return encode(*endpoint, *made);
            },
            approximateBytes);
    }

    void flush() { engine_->flush(); }
    bool canFlush() { return engine_->canFlush(); }
    std::optional<std::string> pauseReason() { return engine_->pauseReason(); }
    size_t depth() const { return engine_->depth(); }
    BatchLimits batchLimits() const { return engine_->batchLimits(); }
    void waitUntilDone() { engine_->waitUntilDone(); }

private:
    using Endpoint = std::shared_ptr<const QueueEndpoint<Record>>;

    static std::optional<EncodedRecord> encode(const QueueEndpoint<Record>& endpoint, const Record& record) {
        std::optional<std::string> bytes = endpoint.encode(record);
        if (!bytes) {
            debugLog("Tried to queue unserialisable record");
            return std::nullopt;
        }
        return EncodedRecord{std::move(*bytes),
                             isDebugLogEnabled() ? endpoint.describe(record) : std::string()};
    }

    static UploadQueueSettings settingsFor(const DideDorConfig& config, const DideDorStorage& storage,
                                           const Endpoint& endpoint, std::function<DideDorDate()> clock) {
        std::vector<std::filesystem::path> oldFolders;
        for (StorageKey key : endpoint->oldStorageKeys) {
            oldFolders.push_back(storage.url(key));
        }
        return {
            storage.url(endpoint->storageKey),
            std::move(oldFolders),
            endpoint->dispatchQueueLabel,
            {endpoint->initialCap(config), endpoint->initialFlushAt(config)},
            endpoint->maxQueueSize(config),
            endpoint->maxQueueBytes(config),
            endpoint->flushIntervalSeconds(config),
            endpoint->rateCapMax(config),
            endpoint->rateCapWindowSeconds(config),
            config.dataMode == DideDorDataMode::wifi,
            endpoint->isRetriableStatusCode,
            [endpoint](const std::vector<std::string>& records, UploadQueueSettings::Completion completion) {
                // The endpoint, and the client it sends through, live until the answer: a queue
                // closed meanwhile must not cut its upload short and leave the records' fate open.
                return sendDecoded(*endpoint, records,
                                   [endpoint, completion = std::move(completion)](DideDorUploadInfo info) {
                                       completion(std::move(info));
                                   });
            },
            std::move(clock)};
    }

    static size_t sendDecoded(const QueueEndpoint<Record>& endpoint, const std::vector<std::string>& records,
                              UploadQueueSettings::Completion completion) {
        std::vector<Record> decoded;
        decoded.reserve(records.size());
        for (const std::string& record : records) {
            if (std::optional<Record> value = endpoint.decode(record)) {
                decoded.push_back(std::move(*value));
            } else {
                debugLog("A stored record cannot be read back; it is deleted with its batch");
            }
        }
        const size_t count = decoded.size();
        if (count != 0) {
            debugLog("Sending batch of " + std::to_string(count) + " records to DideDor");
            endpoint.send(std::move(decoded), std::move(completion));
        }
        return count;
    }

    const Endpoint endpoint_;
    const std::shared_ptr<UploadQueueEngine> engine_;
};

}  // namespace didedor
