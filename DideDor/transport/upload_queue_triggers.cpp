// What starts and stops an upload queue's uploads from outside: the flush timer on the SDK's
// main queue and the reachability monitor's verdicts.
#include <chrono>
#include <string>

#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/upload_queue_engine.h"

namespace didedor {

void UploadQueueEngine::start(bool skipReachability, bool skipTimer) {
    if (!skipReachability && reachability_) {
        const std::weak_ptr<UploadQueueEngine> weak = weak_from_this();
        auto reachable = reachability_->onReachable.subscribe([weak](const Reachability& reachability) {
            if (const auto self = weak.lock()) {
                self->onReachable(reachability);
            }
        });
        auto unreachable = reachability_->onUnreachable.subscribe([weak](const Reachability&) {
            if (const auto self = weak.lock()) {
                self->onUnreachable();
            }
        });
        {
            std::lock_guard guard(lifecycleLock_);
            reachableToken_ = std::move(reachable);
            unreachableToken_ = std::move(unreachable);
        }
        // The first read resolves the host name, which may take a while: never on the caller.
        onWorker([](UploadQueueEngine& self) {
            try {
                self.reachability_->startNotifier();
            } catch (const ReachabilityError& error) {
                debugLog(std::string("Error: Unable to monitor network reachability: ") + error.what());
            }
        });
    }
    if (skipTimer) {
        return;
    }
    const auto interval = std::max<std::chrono::steady_clock::duration>(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(settings_.flushIntervalSeconds)),
        std::chrono::milliseconds(1));
    std::lock_guard guard(lifecycleLock_);
    if (!stopped_) {
        timer_ = DideDorMainQueue::shared().scheduleRepeating(interval, [weak = weak_from_this()] {
            if (const auto self = weak.lock(); self && self->canFlush()) {
                self->flush();
            }
        });
    }
}

void UploadQueueEngine::stop() {
    std::shared_ptr<DideDorTimer> timer;
    std::shared_ptr<RegistrationToken> reachable;
    std::shared_ptr<RegistrationToken> unreachable;
    {
        std::lock_guard guard(lifecycleLock_);
        stopped_ = true;
        timer = std::move(timer_);
        reachable = std::move(reachableToken_);
        unreachable = std::move(unreachableToken_);
    }
    if (timer) {
        timer->invalidate();
    }
    if (!worker_.isCurrent()) {
        onWorker([](UploadQueueEngine& self) {
            self.writePending();
            // What this process delivered but could not delete is known to it alone: deleted
            // now that the cause may have passed, it is not sent again after a restart.
            self.fileQueue_.removeDeliveredLeftovers();
            // Said now, while the host still hears it: the SDK's close() ends the debug log before
            // the queue's last reference goes.
            self.giveUpUnwritten();
        });
        worker_.waitUntilDone();
    }
}

bool UploadQueueEngine::isStopped() {
    std::lock_guard guard(lifecycleLock_);
    return stopped_;
}

void UploadQueueEngine::onReachable(const Reachability& reachability) {
    // The flags the monitor already holds: waiting on it here could deadlock with its own
    // listeners.
    const bool connected =
        Reachability::connectionFor(reachability.flags()) == Reachability::Connection::wifi;
    const bool allowed = connected || !settings_.wifiOnly;
    {
        std::lock_guard guard(stateLock_);
        paused_ = !allowed;
        reachabilityRetryAt_ =
            allowed ? std::nullopt
                    : std::optional(secondsAfter(settings_.clock(), kReachabilityAdviceSeconds));
    }
    if (!allowed) {
        debugLog("Queue is paused because its not in WiFi mode");
    }
    if (connected && canFlush()) {
        flush();
    }
}

void UploadQueueEngine::onUnreachable() {
    debugLog("Queue is paused because network is unreachable");
    std::lock_guard guard(stateLock_);
    paused_ = true;
    reachabilityRetryAt_ = secondsAfter(settings_.clock(), kReachabilityAdviceSeconds);
}

}  // namespace didedor
