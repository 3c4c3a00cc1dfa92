/*
 * Counts records in a window that opens with the first record after the last one ended, not at
 * fixed clock marks. One mutex guards the window's start, count and warning flag, and the log is
 * written after it is released.
 */
#include "DideDor/transport/rate_cap.h"

#include <chrono>
#include <sstream>

#include "DideDor/platform/debug_log.h"

namespace didedor {

RateCap::RateCap(int64_t max, double windowSeconds) : max_(max), windowSeconds_(windowSeconds) {}

bool RateCap::admit(DideDorDate now) {
    if (max_ <= 0) {
        return true;
    }
    bool warn = false;
    {
        std::lock_guard guard(lock_);
        // A clock set back starts a new window, as does a window that has run its length.
        if (!windowStart_ || now < *windowStart_ ||
            std::chrono::duration<double>(now - *windowStart_).count() >= windowSeconds_) {
            windowStart_ = now;
            count_ = 0;
            dropWarned_ = false;
        }
        // With a cap of 2 per 10 s, records at 0 and 1 s pass, one at 5 s is refused with a
        // warning, and one at 10 s opens a new window.
        if (count_ < max_) {
            ++count_;
            return true;
        }
        warn = !dropWarned_;
        dropWarned_ = true;
    }
    if (warn) {
        std::ostringstream message;
        message << "Queue rate cap exceeded (" << max_ << " per " << windowSeconds_
                << "s), dropping records this window";
        debugLog(message.str());
    }
    return false;
}

}  // namespace didedor
