// At most `max` records per window of `windowSeconds`; records over the cap are refused, with one
// warning per window. A cap of 0 admits everything.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "DideDor/transport/api_dates.h"

namespace didedor {

class RateCap {
public:
    RateCap(int64_t max, double windowSeconds);
    bool admit(DideDorDate now);

private:
    const int64_t max_;
    const double windowSeconds_;
    std::mutex lock_;
    std::optional<DideDorDate> windowStart_;
    int64_t count_ = 0;
    bool dropWarned_ = false;
};

}  // namespace didedor
