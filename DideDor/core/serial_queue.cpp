/*
 * Feeds one thread from a locked deque and ends that thread from the destructor. The queue object
 * and the thread share the state, so a block that destroys its own queue leaves the thread a valid
 * lock and deque until its loop returns.
 */
#include "DideDor/core/serial_queue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace didedor {

struct DideDorSerialQueue::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
    bool stopping = false;
    std::thread thread;

    void run() {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [this] { return stopping || !work.empty(); });
                // Tested before any work is taken, so stopping wins over blocks still queued.
                if (stopping) {
                    return;
                }
                next = std::move(work.front());
                work.pop_front();
            }
            // Runs without the lock, so a block may add more work. An exception that leaves a
            // block leaves the thread's function too and terminates the process.
            next();
        }
    }
};

DideDorSerialQueue::DideDorSerialQueue(std::string name) : state_(std::make_shared<State>()) {
    state_->thread = std::thread([state = state_, name = std::move(name)] {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        state->run();
    });
}

DideDorSerialQueue::~DideDorSerialQueue() {
    // Outlives the lock below, so the dropped blocks are destroyed without it; a capture whose
    // destructor calls async would otherwise wait for a lock its own thread holds.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
        dropped.swap(state_->work);
    }
    state_->changed.notify_all();
    // The last owner may let go from inside a block; the thread cannot wait for itself.
    if (isCurrent()) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

void DideDorSerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard guard(state_->lock);
        if (state_->stopping) {
            return;
        }
        state_->work.push_back(std::move(work));
    }
    state_->changed.notify_one();
}

bool DideDorSerialQueue::isCurrent() const {
    return state_->thread.get_id() == std::this_thread::get_id();
}

}  // namespace didedor
