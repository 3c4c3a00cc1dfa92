/*
 * Sends each replay event either to the on-disk buffer or to the wrapped upload queue, asking the
 * delegate afresh on every add and flush. When the answer changes, events already handed to one
 * side are not moved to the other.
 */
#include "DideDor/transport/replay_queue.h"

#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/queue_endpoint.h"

namespace didedor {

DideDorReplayQueue::DideDorReplayQueue(std::unique_ptr<InnerQueue> innerQueue,
                                       std::filesystem::path bufferFolder)
    : innerQueue_(std::move(innerQueue)), bufferQueue_(std::move(bufferFolder)) {
    bufferQueue_.setup();
}

void DideDorReplayQueue::setBufferDelegate(std::weak_ptr<DideDorReplayBufferDelegate> delegate) {
    std::lock_guard guard(delegateLock_);
    bufferDelegate_ = std::move(delegate);
}

std::shared_ptr<DideDorReplayBufferDelegate> DideDorReplayQueue::bufferingDelegate() {
    std::shared_ptr<DideDorReplayBufferDelegate> delegate;
    {
        std::lock_guard guard(delegateLock_);
        // The strong reference taken here keeps the delegate alive through add(), up to its
        // didBufferReplayEvent() call, even if its owner lets go meanwhile.
        delegate = bufferDelegate_.lock();
    }
    // Asked without the lock: the delegate may set itself again from its answer.
    return delegate && delegate->shouldBufferReplayEvents() ? delegate : nullptr;
}

void DideDorReplayQueue::add(DideDorEvent event) {
    const auto delegate = bufferingDelegate();
    if (!delegate) {
        innerQueue_->add(std::move(event));
        return;
    }
    // The buffer takes only bytes, so the event is encoded here on the caller's thread; one that
    // cannot be encoded is dropped, not passed to the upload queue.
    const std::optional<std::string> bytes = encodeEventRecord(event);
    if (!bytes) {
        debugLog("Tried to buffer unserialisable DideDorEvent");
        return;
    }
    bufferQueue_.add(*bytes);
    debugLog("Buffered replay event '" + event.event +
             "'. Buffer depth: " + std::to_string(bufferQueue_.depth()));
    delegate->didBufferReplayEvent();
}

void DideDorReplayQueue::flush() {
    if (bufferingDelegate()) {
        debugLog("Replay queue flush suppressed \u2014 still buffering");
        return;
    }
    if (const auto reason = innerQueue_->pauseReason()) {
        debugLog("The queue is " + *reason);
        return;
    }
    innerQueue_->flush();
}

}  // namespace didedor
