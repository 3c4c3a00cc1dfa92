/*
 * Runs a tween as a chain of single scheduled ticks. Progress comes from the clock, not from a
 * frame count, so a late tick jumps ahead instead of stretching the tween.
 */
#include "ui/kit/Motion.h"

#include <algorithm>

namespace tavlen {
namespace {
constexpr UiClock::Duration frameInterval{16};
}

void Motion::start(MotionCurve curve, std::function<void(double)> onFrame, std::function<void()> onDone) {
    curve_ = curve;
    onFrame_ = std::move(onFrame);
    onDone_ = std::move(onDone);
    startedAt_ = clock_->now();
    frame_.reset();
    // The first frame runs inside start(); with a zero duration, so does `onDone`.
    tick();
}

void Motion::tick() {
    const auto elapsed = clock_->now() - startedAt_;
    const double linear =
        curve_.duration.count() <= 0
            ? 1.0
            : std::clamp(static_cast<double>(elapsed.count()) / static_cast<double>(curve_.duration.count()),
                         0.0, 1.0);
    if (onFrame_) {
        onFrame_(QEasingCurve(curve_.easing).valueForProgress(linear));
    }
    if (linear >= 1.0) {
        // Moved out before the call, so `done` can start a new tween with its own callback.
        if (auto done = std::move(onDone_)) {
            done();
        }
        return;
    }
    // The last frame lands exactly on the end of the duration.
    const auto remaining = curve_.duration - elapsed;
    // With 200 ms, the tick at 192 schedules the next after 8, not 16.
    frame_ = clock_->schedule(std::min(frameInterval, remaining), [this] { tick(); });
}

}  // namespace tavlen
