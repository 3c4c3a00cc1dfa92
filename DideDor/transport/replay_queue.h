// DideDorReplayQueue: where session-replay ("$snapshot") events go. It wraps the replay upload
// queue and, while an attached buffer delegate asks for it, stores events in a temporary buffer
// instead and holds back its own flushes (the inner queue's depth, timer and reachability
// triggers still run). The SDK attaches no delegate, so every event goes to the upload queue.
#pragma once

#include <memory>
#include <mutex>

#include "DideDor/transport/event.h"
#include "DideDor/transport/replay_buffer_queue.h"
#include "DideDor/transport/upload_queue.h"

namespace didedor {

class DideDorReplayBufferDelegate {
public:
    virtual ~DideDorReplayBufferDelegate() = default;
    virtual bool shouldBufferReplayEvents() const = 0;
    // Told on the capturing thread after each buffered event.
    virtual void didBufferReplayEvent() = 0;
};

class DideDorReplayQueue {
public:
    using InnerQueue = DideDorQueue<DideDorEvent>;

    // `innerQueue` is built with the replay endpoint. The buffer's folder is emptied here, as
    // buffered events never outlive a set-up.
    DideDorReplayQueue(std::unique_ptr<InnerQueue> innerQueue, std::filesystem::path bufferFolder);

    InnerQueue& innerQueue() { return *innerQueue_; }
    const DideDorReplayBufferQueue& bufferQueue() const { return bufferQueue_; }
    // Held weakly and read at every add and flush.
    void setBufferDelegate(std::weak_ptr<DideDorReplayBufferDelegate> delegate);

    void add(DideDorEvent event);
    // One upload of up to the inner queue's batch cap, unless buffering or paused.
    void flush();

private:
    // The delegate when there is one and it asks for buffering now.
    std::shared_ptr<DideDorReplayBufferDelegate> bufferingDelegate();

    const std::unique_ptr<InnerQueue> innerQueue_;
    DideDorReplayBufferQueue bufferQueue_;
    std::mutex delegateLock_;
    std::weak_ptr<DideDorReplayBufferDelegate> bufferDelegate_;
};

}  // namespace didedor
