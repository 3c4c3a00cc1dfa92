/*
 * Blocks callers on one condition variable until time runs out, a release is counted or the gate
 * closes; a release that finds nobody waiting is kept as a flag for the next stall.
 */
#include "devserver/gate.h"

#include <utility>

namespace tavlen::devserver {

bool Gate::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    if (duration.count() > 0) {
        changed_.wait_for(lock, duration, [this] { return closed_; });
    }
    return !closed_;
}

bool Gate::waitForRelease(const std::function<bool()>& clientLeft) {
    constexpr auto clientCheckInterval = std::chrono::milliseconds(20);
    std::unique_lock lock(mutex_);
    if (std::exchange(releasedEarly_, false)) {
        return !closed_;
    }
    const std::uint64_t releasesAtStart = releases_;
    ++waiting_;
    bool left = false;
    while (!closed_ && releases_ == releasesAtStart && !left) {
        // clientLeft() is asked only after a 20 ms timeout, and with mutex_ held, so it must not
        // call back into the gate.
        left = changed_.wait_for(lock, clientCheckInterval) == std::cv_status::timeout && clientLeft();
    }
    --waiting_;
    return !closed_ && !left;
}

void Gate::releaseStalls() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
        // Early releases do not add up: two in a row let just one later stall through.
        releasedEarly_ = waiting_ == 0;
    }
    changed_.notify_all();
}

void Gate::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    releasedEarly_ = false;
}

}  // namespace tavlen::devserver
