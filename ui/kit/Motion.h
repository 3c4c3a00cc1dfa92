// A tween driven by a UiClock: reports eased progress from 0 to 1 about sixty times a second and
// lands exactly on 1 when the duration is over. With a manual clock, tests step it frame by frame.
#pragma once

#include "ui/kit/UiClock.h"

#include <QEasingCurve>

#include <functional>

namespace tavlen {

// An animation token: its length and curve.
struct MotionCurve {
    UiClock::Duration duration;
    QEasingCurve::Type easing;
};

class Motion {
public:
    explicit Motion(UiClock& clock) : clock_(&clock) {}

    // Starts again from 0; a running tween is dropped without reaching 1. `onFrame` gets the eased
    // progress; `onDone` runs once after the frame with progress 1.
    void start(MotionCurve curve, std::function<void(double)> onFrame, std::function<void()> onDone = {});
    void stop() { frame_.reset(); }
    bool running() const { return frame_.pending(); }

private:
    void tick();

    UiClock* clock_;
    MotionCurve curve_{};
    UiClock::Duration startedAt_{};
    std::function<void(double)> onFrame_;
    std::function<void()> onDone_;
    ScheduledCall frame_;
};

}  // namespace tavlen
