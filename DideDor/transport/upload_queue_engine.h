// The record-independent part of an upload queue: the caller's add hands a record to the queue's
// worker, which encodes it, writes it to the file-backed queue, and uploads batches one at a time
// with back-off, batch halving after 413, and reachability advice.
//
// Durability: add() only puts the record in a bounded list in memory and returns. The worker
// encodes and writes everything listed so far in one batch, each file flushed and the folder
// once, normally within a few milliseconds (while records keep arriving it gathers them for up
// to kLookAgainAfter before writing, instead of being woken for each); a record whose add()
// returned is on disk once that batch is written, and stop(), waitUntilDone() and the engine's
// destruction wait for it. A process killed before then loses the records of that one batch,
// never a record that was written. Records whose write fails (no descriptors or space left, a
// read-only file system, the folder deleted or replaced) stay in memory, within the queue's
// limits, and are written at the next add, flush, delivered upload or stop; the debug log says so
// once per spell of failures. Those still unwritten when the queue is stopped or destroyed are
// lost, and the debug log says how many then (at stop, before the SDK's close() ends its log).
//
// Limits: the queue keeps at most maxQueueSize records and maxQueueBytes bytes, on disk and in
// memory together, and drops the oldest beyond either, saying so in the debug log. Records handed
// over but not yet encoded are held to both limits too, by the size their adder tells (see add()),
// so a caller adding faster than the worker encodes cannot fill the memory.
//
// On-disk layout: one folder per queue under the SDK's storage folder; a burst of records is
// written as files of up to one upload batch each (see queue_file_format.h and
// file_backed_queue.h), so a batch costs one file to flush and one to delete.
//
// Retry schedule: after a retriable failure (no answer, or a status the endpoint calls
// retriable) the queue pauses for the server's Retry-After, else 1, 2, 3 ... up to 30 seconds,
// and keeps the batch however often that repeats; only maxQueueSize bounds what it keeps.
// Unreachable is advice: while the host looks unreachable the queue waits, and every 30 seconds
// it tries one upload anyway.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "DideDor/core/executor.h"
#include "DideDor/core/multicast_callback.h"
#include "DideDor/core/reachability.h"
#include "DideDor/core/serial_queue.h"
#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/file_backed_queue.h"
#include "DideDor/transport/rate_cap.h"
#include "DideDor/transport/upload_outcome.h"

namespace didedor {

// A record as the queue stores it, and the name the debug lines give it.
struct EncodedRecord {
    std::string bytes;
    std::string description;
};
// Encodes one record on the queue's worker; nothing when there is none to store (the encoder says
// why where it matters).
using RecordEncoder = std::function<std::optional<EncodedRecord>()>;

struct UploadQueueSettings {
    using Completion = std::function<void(DideDorUploadInfo)>;

    std::filesystem::path folder;
    std::vector<std::filesystem::path> oldFolders;
    std::string label;
    BatchLimits limits;
    int64_t maxQueueSize;
    int64_t maxQueueBytes;
    double flushIntervalSeconds;
    int64_t rateCapMax;
    double rateCapWindowSeconds;
    bool wifiOnly;
    std::function<bool(int64_t)> isRetriableStatusCode;
    // Sends the records that decode and answers how many did. With none it sends nothing and
    // never calls the completion; otherwise it calls it exactly once, on any thread.
    std::function<size_t(const std::vector<std::string>&, Completion)> send;
    std::function<DideDorDate()> clock = [] { return std::chrono::system_clock::now(); };
};

class UploadQueueEngine : public std::enable_shared_from_this<UploadQueueEngine> {
public:
    using Completion = UploadQueueSettings::Completion;

    // The longest the queue heeds an unreachable verdict before trying once anyway.
    static constexpr double kReachabilityAdviceSeconds = 30;
    // How long the worker gathers records that keep arriving before it writes them.
    static constexpr std::chrono::milliseconds kLookAgainAfter{2};

    static std::shared_ptr<UploadQueueEngine> create(UploadQueueSettings settings,
                                                     std::shared_ptr<Reachability> reachability);
    ~UploadQueueEngine();
    UploadQueueEngine(const UploadQueueEngine&) = delete;
    UploadQueueEngine& operator=(const UploadQueueEngine&) = delete;

    // Subscribes to reachability and starts the flush timer on the SDK's main queue.
    void start(bool skipReachability, bool skipTimer);
    // Stops the timer for good, drops the subscriptions and waits for pending writes; records that
    // cannot be written even then are given up, and the debug log says how many. A stopped queue
    // still writes what it is given but starts no upload; one in flight ends as usual.
    void stop();

    // Runs on the caller's thread, which it keeps for no more than a move into a list: encoding
    // and writing happen on the worker. `approximateBytes` is about what the record will take
    // encoded (see approximateJsonBytes); while it waits for the worker it counts for that much.
    void add(RecordEncoder encode, size_t approximateBytes);
    // Asks the worker for one upload of up to the current cap. Asked for while a batch is out, it
    // is made when that batch is delivered, if anything is left; a failure that pauses the queue
    // leaves it to the retry schedule, and a stopped queue to the next set-up.
    void flush();
    bool canFlush();
    std::optional<std::string> pauseReason();

    // Records written to disk (not those still waiting for the worker).
    size_t depth() const { return fileQueue_.depth(); }
    BatchLimits batchLimits() const;
    // Returns once the worker has done everything handed to it before the call.
    void waitUntilDone();

private:
    UploadQueueEngine(UploadQueueSettings settings, std::shared_ptr<Reachability> reachability);
    void onWorker(std::function<void(UploadQueueEngine&)> task);
    void writePending();
    // While records keep arriving the worker looks for more by itself a moment later, so that
    // the callers adding them neither wake it nor hand it a task.
    void lookForMoreShortly();
    // Encodes what was added and writes it with the records still unwritten; answers whether
    // anything was written.
    bool writePendingToDisk();
    void encodeAdded();
    // Says once per spell of failed writes that records wait in memory, and when that ends.
    void reportWriteFailures(const std::error_code& error);
    // Lets the records that could not be written go as the queue closes, saying how many.
    void giveUpUnwritten();
    // Drops the oldest records, on disk first, until the unwritten ones fit the limits.
    void makeRoom();
    // Says how many records went to keep the queue within its limits, and which one they broke.
    void reportDropped(size_t dropped, bool overBytes) const;
    bool isStopped();
    bool admitUpload();
    void upload();
    Completion completionFor(const std::shared_ptr<QueueClaim>& claim, BatchLimits limits);
    void finishUpload(const DideDorUploadInfo& info, QueueClaim& claim);
    void onReachable(const Reachability& reachability);
    void onUnreachable();

    const UploadQueueSettings settings_;
    const std::shared_ptr<Reachability> reachability_;
    DideDorFileBackedQueue fileQueue_;
    RateCap rateCap_;

    struct Pending {
        RecordEncoder encode;
        size_t approximateBytes;
    };
    std::mutex pendingLock_;
    std::deque<Pending> pending_;
    size_t pendingBytes_ = 0;
    // True while the worker is bound to look at pending_: a write is queued or it looks again
    // shortly.
    bool writeScheduled_ = false;
    // The worker's own: a look for more records is due.
    bool lookingForMore_ = false;

    std::mutex stateLock_;
    bool paused_ = false;
    std::optional<DideDorDate> reachabilityRetryAt_;
    std::optional<DideDorDate> pausedUntil_;
    int64_t retryCount_ = 0;

    mutable std::mutex batchLimitsLock_;
    BatchLimits limits_;

    std::mutex lifecycleLock_;
    bool stopped_ = false;
    std::shared_ptr<DideDorTimer> timer_;
    std::shared_ptr<RegistrationToken> reachableToken_;
    std::shared_ptr<RegistrationToken> unreachableToken_;

    // Touched on the worker only.
    std::deque<EncodedRecord> unwritten_;
    size_t unwrittenBytes_ = 0;
    bool writesFailing_ = false;
    bool isFlushing_ = false;
    // A flush was asked for while a batch was out; made when its answer comes.
    bool flushRequested_ = false;
    size_t sentCount_ = 0;

    // Last, so that its thread ends before anything it works on is destroyed.
    DideDorSerialQueue worker_;
};

}  // namespace didedor
