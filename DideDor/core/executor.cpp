/*
 * Sends posted tasks through the executor the host installed or, without one, to the SDK's own
 * serial thread, choosing anew at each post. A repeating timer is a chain: a wait on the SDK's
 * thread ends by posting the tick to the main queue and scheduling the next wait. The chain holds
 * the timer's state weakly, so releasing the timer, like invalidating it, ends the chain at its
 * next check.
 */
#include "DideDor/core/executor.h"

#include <atomic>

namespace didedor {

struct DideDorTimer::State {
    std::atomic<bool> valid{true};
    std::chrono::steady_clock::duration interval;
    std::function<void()> tick;
};

void DideDorTimer::invalidate() {
    state_->valid.store(false);
}

bool DideDorTimer::isValid() const {
    return state_->valid.load();
}

DideDorMainQueue& DideDorMainQueue::shared() {
    // Never destroyed: tasks may still be posted while the process exits.
    static auto* queue = new DideDorMainQueue();
    return *queue;
}

DideDorMainQueue::DideDorMainQueue() : thread_("DideDorMainQueue") {}

void DideDorMainQueue::install(DideDorExecutor executor) {
    std::lock_guard guard(executorLock_);
    installed_ = std::move(executor);
}

void DideDorMainQueue::post(std::function<void()> task) {
    DideDorExecutor installed;
    {
        // Copied under the lock and called after its release, so an executor that runs the task at
        // once may let that task post or install again.
        std::lock_guard guard(executorLock_);
        installed = installed_;
    }
    if (installed) {
        installed(std::move(task));
    } else {
        thread_.async(std::move(task));
    }
}

DideDorExecutor DideDorMainQueue::executor() {
    // Goes through post, so an executor handed out earlier follows later installs.
    return [this](std::function<void()> task) { post(std::move(task)); };
}

namespace {

// Each wait is scheduled afresh after the previous tick was posted, so ticks never pile up
// behind a slow executor.
void scheduleNextTick(DideDorMainQueue& mainQueue, DideDorSerialQueue& thread,
                      const std::weak_ptr<DideDorTimer::State>& weakState) {
    const auto state = weakState.lock();
    if (!state || !state->valid.load()) {
        return;
    }
    thread.asyncAfter(state->interval, [&mainQueue, &thread, weakState] {
        const auto ticking = weakState.lock();
        if (!ticking || !ticking->valid.load()) {
            return;
        }
        mainQueue.post([weakState] {
            // Checked again when the tick runs, because the timer may have been released while the
            // task waited in the executor.
            if (const auto current = weakState.lock(); current && current->valid.load()) {
                current->tick();
            }
        });
        scheduleNextTick(mainQueue, thread, weakState);
    });
}

}  // namespace

std::shared_ptr<DideDorTimer> DideDorMainQueue::scheduleRepeating(
    std::chrono::steady_clock::duration interval, std::function<void()> tick) {
    auto state = std::make_shared<DideDorTimer::State>();
    state->interval = interval;
    state->tick = std::move(tick);
    scheduleNextTick(*this, thread_, state);
    return std::shared_ptr<DideDorTimer>(new DideDorTimer(state));
}

}  // namespace didedor
