#include "DideDor/core/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>

namespace didedor {

struct DideDorSerialQueue::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Task> ready;
    // Keyed by due time, then by order of arrival among tasks due at the same moment.
    std::multimap<Clock::time_point, Task> delayed;
    bool stopping = false;

    // Moves due delayed tasks to the ready list; answers when the next one is due.
    std::optional<Clock::time_point> promoteDue() {
        const auto now = Clock::now();
        while (!delayed.empty() && delayed.begin()->first <= now) {
            ready.push_back(std::move(delayed.begin()->second));
            delayed.erase(delayed.begin());
        }
        if (delayed.empty()) {
            return std::nullopt;
        }
        return delayed.begin()->first;
    }

    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            const auto nextDue = promoteDue();
            if (!ready.empty()) {
                Task task = std::move(ready.front());
                ready.pop_front();
                guard.unlock();
                task();
                // The task's captures are released before the lock is taken again.
                task = nullptr;
                guard.lock();
                continue;
            }
            if (stopping) {
                return;
            }
            if (nextDue) {
                changed.wait_until(guard, *nextDue);
            } else {
                changed.wait(guard);
            }
        }
    }
};

DideDorSerialQueue::DideDorSerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->run(); });
}

DideDorSerialQueue::~DideDorSerialQueue() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
        state_->delayed.clear();
    }
    state_->changed.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void DideDorSerialQueue::async(Task task) {
    // A task may destroy this object as soon as it is queued: only the shared state is used after.
    const std::shared_ptr<State> state = state_;
    {
        std::lock_guard guard(state->lock);
        state->ready.push_back(std::move(task));
    }
    state->changed.notify_all();
}

void DideDorSerialQueue::asyncAfter(Clock::duration delay, Task task) {
    const std::shared_ptr<State> state = state_;
    {
        std::lock_guard guard(state->lock);
        state->delayed.emplace(Clock::now() + delay, std::move(task));
    }
    state->changed.notify_all();
}

void DideDorSerialQueue::waitUntilDone() {
    // Shared with the task: the promise must outlive set_value, which may still be running
    // when the wait below returns.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    async([done] { done->set_value(); });
    finished.wait();
}

bool DideDorSerialQueue::isCurrent() const {
    return thread_.get_id() == std::this_thread::get_id();
}

}  // namespace didedor
