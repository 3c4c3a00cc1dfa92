#include "DideDor/transport/upload_queue_engine.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "DideDor/platform/debug_log.h"

namespace didedor {

std::shared_ptr<UploadQueueEngine> UploadQueueEngine::create(UploadQueueSettings settings,
                                                             std::shared_ptr<Reachability> reachability) {
    return std::shared_ptr<UploadQueueEngine>(
        new UploadQueueEngine(std::move(settings), std::move(reachability)));
}

UploadQueueEngine::UploadQueueEngine(UploadQueueSettings settings, std::shared_ptr<Reachability> reachability)
    : settings_(std::move(settings)),
      reachability_(std::move(reachability)),
      fileQueue_(settings_.folder),
      rateCap_(settings_.rateCapMax, settings_.rateCapWindowSeconds),
      limits_{std::max<int64_t>(settings_.limits.cap, 1), std::max<int64_t>(settings_.limits.flushAt, 1)},
      worker_(settings_.label) {
    fileQueue_.setup(settings_.oldFolders);
}

UploadQueueEngine::~UploadQueueEngine() {
    // No task of the worker can be using this object now: each holds a strong reference while
    // it runs. What the callers added is written before the worker goes; nothing is sent, as no
    // answer could be heard.
    writePendingToDisk();
    giveUpUnwritten();
}

void UploadQueueEngine::giveUpUnwritten() {
    if (unwritten_.empty()) {
        return;
    }
    debugLog("Could not write " + std::to_string(unwritten_.size()) + " records to " +
             fileQueue_.folder().string() + " before the queue closed; they are lost");
    unwritten_.clear();
    unwrittenBytes_ = 0;
}

void UploadQueueEngine::onWorker(std::function<void(UploadQueueEngine&)> task) {
    worker_.async([weak = weak_from_this(), task = std::move(task)] {
        if (const auto self = weak.lock()) {
            task(*self);
        }
    });
}

void UploadQueueEngine::add(RecordEncoder encode, size_t approximateBytes) {
    if (!rateCap_.admit(settings_.clock())) {
        return;
    }
    const auto maxRecords = static_cast<size_t>(std::max<int64_t>(settings_.maxQueueSize, 1));
    const auto maxBytes = static_cast<size_t>(std::max<int64_t>(settings_.maxQueueBytes, 1));
    if (approximateBytes > maxBytes) {
        debugLog("Record of about " + std::to_string(approximateBytes) +
                 " bytes is larger than the queue holds (" + std::to_string(maxBytes) +
                 " bytes), dropping it");
        return;
    }
    bool scheduleWrite = false;
    size_t dropped = 0;
    bool overBytes = false;
    {
        std::lock_guard guard(pendingLock_);
        while (pending_.size() >= maxRecords || pendingBytes_ + approximateBytes > maxBytes) {
            overBytes = overBytes || pendingBytes_ + approximateBytes > maxBytes;
            pendingBytes_ -= pending_.front().approximateBytes;
            pending_.pop_front();
            ++dropped;
        }
        pendingBytes_ += approximateBytes;
        pending_.push_back({std::move(encode), approximateBytes});
        scheduleWrite = !std::exchange(writeScheduled_, true);
    }
    reportDropped(dropped, overBytes);
    if (scheduleWrite) {
        onWorker([](UploadQueueEngine& self) { self.writePending(); });
    }
}

void UploadQueueEngine::lookForMoreShortly() {
    if (std::exchange(lookingForMore_, true)) {
        return;
    }
    std::weak_ptr<UploadQueueEngine> weak = weak_from_this();
    worker_.asyncAfter(kLookAgainAfter, [weak = std::move(weak)] {
        if (const auto self = weak.lock()) {
            self->lookingForMore_ = false;
            self->writePending();
        }
    });
}

void UploadQueueEngine::writePending() {
    if (writePendingToDisk() && static_cast<int64_t>(fileQueue_.depth()) >= batchLimits().flushAt &&
        canFlush()) {
        upload();
    }
}

bool UploadQueueEngine::writePendingToDisk() {
    encodeAdded();
    if (unwritten_.empty()) {
        return false;
    }
    makeRoom();
    std::vector<std::string_view> records;
    records.reserve(unwritten_.size());
    for (const EncodedRecord& record : unwritten_) {
        records.emplace_back(record.bytes);
    }
    const auto errors = fileQueue_.addAll(records, static_cast<size_t>(batchLimits().cap));
    const size_t depth = fileQueue_.depth();
    std::deque<EncodedRecord> kept;
    std::error_code firstError;
    for (size_t index = 0; index < errors.size(); ++index) {
        EncodedRecord& record = unwritten_[index];
        if (errors[index]) {
            firstError = firstError ? firstError : errors[index];
            kept.push_back(std::move(record));
            continue;
        }
        debugLog("Queued " + record.description + ". Depth: " + std::to_string(depth));
        unwrittenBytes_ -= record.bytes.size();
    }
    const bool wroteAny = kept.size() < unwritten_.size();
    unwritten_ = std::move(kept);
    reportWriteFailures(firstError);
    return wroteAny;
}

void UploadQueueEngine::encodeAdded() {
    std::deque<Pending> added;
    {
        std::lock_guard guard(pendingLock_);
        added.swap(pending_);
        pendingBytes_ = 0;
        // Records came, so more may follow: the worker stays bound to look.
        writeScheduled_ = !added.empty();
    }
    if (!added.empty()) {
        lookForMoreShortly();
    }
    for (const Pending& waiting : added) {
        if (std::optional<EncodedRecord> record = waiting.encode()) {
            unwrittenBytes_ += record->bytes.size();
            unwritten_.push_back(std::move(*record));
        }
    }
}

void UploadQueueEngine::reportWriteFailures(const std::error_code& error) {
    const bool failing = !unwritten_.empty();
    if (failing && !writesFailing_) {
        debugLog("Could not write " + std::to_string(unwritten_.size()) + " records to " +
                 fileQueue_.folder().string() + " " + error.message() +
                 "; they are kept in memory until writing works again");
    } else if (!failing && writesFailing_) {
        debugLog("Writing to " + fileQueue_.folder().string() +
                 " works again; the records kept in memory are written");
    }
    writesFailing_ = failing;
}

void UploadQueueEngine::makeRoom() {
    const auto maxRecords = static_cast<size_t>(std::max<int64_t>(settings_.maxQueueSize, 1));
    const auto maxBytes = static_cast<size_t>(std::max<int64_t>(settings_.maxQueueBytes, 1));
    size_t dropped = 0;
    bool overBytes = false;
    for (;;) {
        const bool tooMany = fileQueue_.depth() + unwritten_.size() > maxRecords;
        const bool tooLarge = fileQueue_.bytes() + unwrittenBytes_ > maxBytes;
        if (!tooMany && !tooLarge) {
            break;
        }
        overBytes = overBytes || tooLarge;
        if (const size_t evicted = fileQueue_.evictOldest()) {
            dropped += evicted;
            continue;
        }
        // Only records in flight are left on disk: the oldest of those not yet written make room.
        if (unwritten_.empty()) {
            break;
        }
        unwrittenBytes_ -= unwritten_.front().bytes.size();
        unwritten_.pop_front();
        ++dropped;
    }
    reportDropped(dropped, overBytes);
}

void UploadQueueEngine::reportDropped(size_t dropped, bool overBytes) const {
    if (dropped == 0) {
        return;
    }
    if (overBytes) {
        debugLog("Queue holds more than " + std::to_string(std::max<int64_t>(settings_.maxQueueBytes, 1)) +
                 " bytes, dropping the oldest " + std::to_string(dropped) + " records");
    } else {
        debugLog(dropped == 1 ? std::string("Queue is full, dropping oldest record")
                              : "Queue is full, dropping the oldest " + std::to_string(dropped) + " records");
    }
}

std::optional<std::string> UploadQueueEngine::pauseReason() {
    const DideDorDate now = settings_.clock();
    std::lock_guard guard(stateLock_);
    if (paused_ && (!reachabilityRetryAt_ || now < *reachabilityRetryAt_)) {
        return "paused due to the reachability check";
    }
    if (pausedUntil_ && now < *pausedUntil_) {
        return "paused until `" + toISO8601String(*pausedUntil_) + "`";
    }
    return std::nullopt;
}

bool UploadQueueEngine::canFlush() {
    if (const auto reason = pauseReason()) {
        debugLog("The queue is " + *reason);
        return false;
    }
    return true;
}

bool UploadQueueEngine::admitUpload() {
    const DideDorDate now = settings_.clock();
    std::lock_guard guard(stateLock_);
    if (pausedUntil_ && now < *pausedUntil_) {
        return false;
    }
    if (paused_) {
        if (reachabilityRetryAt_ && now < *reachabilityRetryAt_) {
            return false;
        }
        // The verdict may be wrong (a proxy, a route the check cannot see): try once, then wait
        // again.
        reachabilityRetryAt_ = secondsAfter(now, kReachabilityAdviceSeconds);
    }
    return true;
}

void UploadQueueEngine::flush() {
    onWorker([](UploadQueueEngine& self) {
        // Records whose write failed before are written first if writing works again.
        self.writePendingToDisk();
        self.upload();
    });
}

void UploadQueueEngine::upload() {
    // A stopped queue's folder may already belong to the queue of a new set-up: it starts no
    // upload, though the records it has in flight stay its own until their answer.
    if (isStopped()) {
        return;
    }
    if (isFlushing_) {
        // One batch at a time, but the request stands: it is made when the answer comes.
        flushRequested_ = true;
        debugLog("Already flushing; flushing again once the upload in flight is answered");
        return;
    }
    if (!admitUpload()) {
        return;
    }
    const std::shared_ptr<QueueClaim> claim = fileQueue_.peek(static_cast<size_t>(batchLimits().cap));
    if (!claim) {
        return;
    }
    isFlushing_ = true;
    // The completion is handled on the worker after this task, when sentCount_ is set.
    sentCount_ = settings_.send(claim->records(), completionFor(claim, batchLimits()));
    if (sentCount_ == 0) {
        // Nothing decoded: records that can never be sent are deleted without a request.
        fileQueue_.settle(*claim, true);
        isFlushing_ = false;
    }
}

UploadQueueEngine::Completion UploadQueueEngine::completionFor(const std::shared_ptr<QueueClaim>& claim,
                                                               BatchLimits limits) {
    return [weak = weak_from_this(), claim, limits,
            isRetriable = settings_.isRetriableStatusCode](DideDorUploadInfo info) {
        // Should the queue be gone by now (closed), the claim still settles by this answer.
        claim->answer(judgeUpload(info, claim->records().size(), limits, isRetriable) ==
                      UploadVerdict::finished);
        if (const auto self = weak.lock()) {
            self->onWorker([info = std::move(info), claim](UploadQueueEngine& queue) {
                queue.finishUpload(info, *claim);
            });
        }
    };
}

void UploadQueueEngine::finishUpload(const DideDorUploadInfo& info, QueueClaim& claim) {
    int64_t retryCount = 0;
    {
        std::lock_guard guard(stateLock_);
        retryCount = retryCount_;
    }
    const UploadOutcome outcome =
        decideUpload(info, sentCount_, batchLimits(), retryCount, settings_.isRetriableStatusCode);
    {
        std::lock_guard guard(stateLock_);
        retryCount_ = outcome.retryCount;
        if (outcome.pauseSeconds) {
            pausedUntil_ = secondsAfter(settings_.clock(), *outcome.pauseSeconds);
        }
    }
    if (outcome.limits) {
        std::lock_guard guard(batchLimitsLock_);
        limits_ = *outcome.limits;
    }
    isFlushing_ = false;
    fileQueue_.settle(claim, outcome.finished);
    if (outcome.limits) {
        // After a 413 the same oldest records go again at once, in a smaller batch; a flush asked
        // for meanwhile still stands for what is left after them.
        upload();
        return;
    }
    const bool requested = std::exchange(flushRequested_, false);
    if (!outcome.finished) {
        // A failure pauses the queue: the retry schedule decides when to go again.
        return;
    }
    debugLog("Completed!");
    // The delivered files made room: records kept in memory for want of it are written now, so
    // that they go with what follows instead of waiting for the next add or flush.
    writePendingToDisk();
    // A flush asked for during the upload, or a backlog, goes on at once instead of waiting for
    // the next add or timer tick.
    const auto depth = static_cast<int64_t>(fileQueue_.depth());
    if (requested ? depth > 0 : depth >= batchLimits().flushAt) {
        upload();
    }
}

BatchLimits UploadQueueEngine::batchLimits() const {
    std::lock_guard guard(batchLimitsLock_);
    return limits_;
}

void UploadQueueEngine::waitUntilDone() {
    // What was added is done once it is written, which a look due later would leave undone.
    onWorker([](UploadQueueEngine& self) { self.writePending(); });
    worker_.waitUntilDone();
}

}  // namespace didedor
