// Time as the views and panels see it. Everything that moves or waits (appear animations, the
// shimmer, the caret, the HUD's timer, the preview's refresh throttle) reads and schedules through
// a UiClock, so tests drive time by hand instead of sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace tavlen {

// A pending call; destroying or resetting the handle cancels the call if it has not run.
class ScheduledCall {
public:
    ScheduledCall() = default;
    // `fired` turns true when the clock runs the call.
    ScheduledCall(std::function<void()> cancel, std::shared_ptr<const bool> fired)
        : cancel_(std::move(cancel)), fired_(std::move(fired)) {}
    ScheduledCall(ScheduledCall&& other) noexcept
        : cancel_(std::exchange(other.cancel_, nullptr)), fired_(std::move(other.fired_)) {}
    ScheduledCall& operator=(ScheduledCall&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
            fired_ = std::move(other.fired_);
        }
        return *this;
    }
    ScheduledCall(const ScheduledCall&) = delete;
    ScheduledCall& operator=(const ScheduledCall&) = delete;
    ~ScheduledCall() { reset(); }

    void reset() {
        fired_.reset();
        if (cancel_) {
            std::exchange(cancel_, nullptr)();
        }
    }
    // Neither run nor cancelled yet.
    bool pending() const { return cancel_ && !(fired_ && *fired_); }

private:
    std::function<void()> cancel_;
    std::shared_ptr<const bool> fired_;
};

class UiClock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~UiClock() = default;
    // Monotonic time since an arbitrary start.
    virtual Duration now() const = 0;
    // Runs `call` on the main thread once `delay` has passed.
    [[nodiscard]] virtual ScheduledCall schedule(Duration delay, std::function<void()> call) = 0;
};

// The main-thread event loop's clock: QElapsedTimer and single-shot QTimers.
UiClock& systemUiClock();

}  // namespace tavlen
