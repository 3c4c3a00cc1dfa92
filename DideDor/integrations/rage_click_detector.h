// The state a rage-click detector keeps: the recent taps and the thresholds they are measured
// against. No integration runs a detector yet; the type fixes what one holds.
#pragma once

#include <cstdint>
#include <vector>

#include "DideDor/transport/feature_configs.h"

namespace didedor {

class RageClickDetector {
public:
    // One tap: where it landed, in points, and when, in seconds.
    struct Click {
        double posX;
        double posY;
        double timestamp;
    };

    // Takes the thresholds from the configuration; no taps recorded yet.
    explicit RageClickDetector(const DideDorRageClickConfig& config)
        : thresholdPoints_(config.thresholdPoints),
          timeoutInterval_(config.timeoutInterval),
          minimumTapCount_(config.minimumTapCount) {}

    const std::vector<Click>& clicks() const { return clicks_; }
    double thresholdPoints() const { return thresholdPoints_; }
    double timeoutInterval() const { return timeoutInterval_; }
    int64_t minimumTapCount() const { return minimumTapCount_; }

private:
    std::vector<Click> clicks_;
    double thresholdPoints_;
    double timeoutInterval_;
    int64_t minimumTapCount_;
};

}  // namespace didedor
