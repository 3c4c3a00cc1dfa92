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
}

void UploadQueueEngine::onWorker(std::function<void(UploadQueueEngine&)> task) {
    worker_.async([weak = weak_from_this(), task = std::move(task)] {
        if (const auto self = weak.lock()) {
            task(*self);
        }
    });
}

void UploadQueueEngine::add(std::string bytes, std::string description) {
    if (!rateCap_.admit(settings_.clock())) {
        return;
    }
    bool scheduleWrite = false;
    bool full = false;
    {
        std::lock_guard guard(pendingLock_);
        if (static_cast<int64_t>(pending_.size()) >= std::max<int64_t>(settings_.maxQueueSize, 1)) {
            pending_.pop_front();
            full = true;
        }
        pending_.push_back({std::move(bytes), std::move(description)});
        scheduleWrite = !std::exchange(writeScheduled_, true);
    }
    if (full) {
        debugLog("Queue is full, dropping oldest record");
    }
    if (scheduleWrite) {
        onWorker([](UploadQueueEngine& self) { self.writePending(); });
    }
}

void UploadQueueEngine::writePending() {
    if (writePendingToDisk() && static_cast<int64_t>(fileQueue_.depth()) >= batchLimits().flushAt &&
        canFlush()) {
        upload();
    }
}

bool UploadQueueEngine::writePendingToDisk() {
    std::deque<Pending> batch;
    {
        std::lock_guard guard(pendingLock_);
        batch.swap(pending_);
        writeScheduled_ = false;
    }
    if (batch.empty()) {
        return false;
    }
    const auto maxQueueSize = static_cast<size_t>(std::max<int64_t>(settings_.maxQueueSize, 1));
    size_t excess = fileQueue_.depth() + batch.size() > maxQueueSize
                        ? fileQueue_.depth() + batch.size() - maxQueueSize
                        : 0;
    for (; excess > 0 && fileQueue_.evictOldest(); --excess) {
        debugLog("Queue is full, dropping oldest record");
    }
    // Only records in flight are left on disk: the oldest of this batch make room instead.
    if (excess > 0) {
        debugLog("Queue is full, dropping oldest record");
        batch.erase(batch.begin(),
                    batch.begin() + static_cast<std::ptrdiff_t>(std::min(excess, batch.size())));
    }
    std::vector<std::string> records;
    records.reserve(batch.size());
    for (Pending& pending : batch) {
        records.push_back(std::move(pending.bytes));
    }
    fileQueue_.addAll(records);
    const size_t depth = fileQueue_.depth();
    for (const Pending& pending : batch) {
        debugLog("Queued " + pending.description + ". Depth: " + std::to_string(depth));
    }
    return true;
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
    onWorker([](UploadQueueEngine& self) { self.upload(); });
}

void UploadQueueEngine::upload() {
    // A stopped queue's folder may already belong to the queue of a new set-up: an upload from
    // here would send its records a second time.
    if (isStopped() || !admitUpload()) {
        return;
    }
    if (isFlushing_) {
        debugLog("Already flushing");
        return;
    }
    const auto records = fileQueue_.peek(static_cast<size_t>(batchLimits().cap));
    if (records.empty()) {
        return;
    }
    std::vector<std::string> names;
    names.reserve(records.size());
    for (const QueuedRecord& record : records) {
        names.push_back(record.name);
    }
    isFlushing_ = true;
    // The completion is handled on the worker after this task, when sentCount_ is set.
    sentCount_ = settings_.send(records, [weak = weak_from_this(), names](DideDorUploadInfo info) {
        if (const auto self = weak.lock()) {
            self->onWorker([info = std::move(info), names](UploadQueueEngine& queue) {
                queue.finishUpload(info, names);
            });
        }
    });
    if (sentCount_ == 0) {
        // Nothing decoded: records that can never be sent are deleted without a request.
        fileQueue_.remove(names);
        isFlushing_ = false;
    }
}

void UploadQueueEngine::finishUpload(const DideDorUploadInfo& info, const std::vector<std::string>& names) {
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
    if (!outcome.finished) {
        fileQueue_.release(names);
        // After a 413 the same oldest records go again at once, in a smaller batch.
        if (outcome.limits) {
            upload();
        }
        return;
    }
    fileQueue_.remove(names);
    debugLog("Completed!");
    // A backlog goes on at once instead of waiting for the next add or timer tick.
    if (static_cast<int64_t>(fileQueue_.depth()) >= batchLimits().flushAt) {
        upload();
    }
}

BatchLimits UploadQueueEngine::batchLimits() const {
    std::lock_guard guard(batchLimitsLock_);
    return limits_;
}

void UploadQueueEngine::waitUntilDone() {
    worker_.waitUntilDone();
}

}  // namespace didedor
