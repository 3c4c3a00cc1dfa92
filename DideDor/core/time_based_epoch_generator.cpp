#include "DideDor/core/time_based_epoch_generator.h"

#include <random>

#include "DideDor/platform/secure_random.h"

namespace didedor {

TimeBasedEpochGenerator::TimeBasedEpochGenerator(Clock clock) : clock_(std::move(clock)) {}

TimeBasedEpochGenerator& TimeBasedEpochGenerator::shared() {
    static TimeBasedEpochGenerator generator;
    return generator;
}

DideDorUuid TimeBasedEpochGenerator::v7() {
    std::array<uint8_t, 16> bytes;
    {
        std::lock_guard lock(lock_);
        bytes = nextBytes();
    }
    return DideDorUuid{bytes};
}

std::array<uint8_t, 16> TimeBasedEpochGenerator::nextBytes() {
    const auto sinceEpoch = clock_().time_since_epoch();
    const auto now =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
    // A wall clock that steps back keeps counting in the last millisecond, so identifiers never
    // go backwards.
    if (now > lastTimestamp_) {
        lastTimestamp_ = now;
        drawEntropy();
    } else {
        incrementEntropy();
    }
    std::array<uint8_t, 16> bytes{};
    for (int index = 0; index < 6; ++index) {
        bytes[index] = static_cast<uint8_t>(lastTimestamp_ >> (8 * (5 - index)));
    }
    for (size_t index = 0; index < lastEntropy_.size(); ++index) {
        bytes[6 + index] = lastEntropy_[index];
    }
    bytes[6] = static_cast<uint8_t>(0x70 | (bytes[6] & 0x0f));
    bytes[8] = static_cast<uint8_t>(0x80 | (bytes[8] & 0x3f));
    return bytes;
}

void TimeBasedEpochGenerator::drawEntropy() {
    if (fillSecureRandom(lastEntropy_.data(), lastEntropy_.size())) {
        return;
    }
    std::random_device fallback;
    for (uint8_t& byte : lastEntropy_) {
        byte = static_cast<uint8_t>(fallback());
    }
}

void TimeBasedEpochGenerator::incrementEntropy() {
    for (auto byte = lastEntropy_.rbegin(); byte != lastEntropy_.rend(); ++byte) {
        if (++*byte != 0) {
            return;
        }
    }
}

}  // namespace didedor
