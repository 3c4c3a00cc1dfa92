// A serial work queue on a thread of its own: blocks run one at a time, in the order they were
// added. Work still queued when the queue is destroyed is dropped, so blocks must not be the only
// road to a promised callback; the SDK's blocks hold their owner weakly and do nothing once it is
// gone.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace didedor {

class DideDorSerialQueue {
public:
    // `name` becomes the thread's name (at most 15 bytes are kept).
    explicit DideDorSerialQueue(std::string name);
    ~DideDorSerialQueue();
    DideDorSerialQueue(const DideDorSerialQueue&) = delete;
    DideDorSerialQueue& operator=(const DideDorSerialQueue&) = delete;

    void async(std::function<void()> work);
    // True on the queue's own thread.
    bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace didedor
