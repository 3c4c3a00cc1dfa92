#include "DideDor/core/time_based_epoch_generator.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>

#include "DideDor/platform/secure_random.h"

namespace didedor {

namespace {

// Counts the forks this process descends from; nothing when they cannot be counted.
std::atomic<uint64_t> forkGeneration{0};

std::optional<uint64_t> currentForkGeneration() {
    static const bool counting =
        pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); }) == 0;
    if (!counting) {
        return std::nullopt;
    }
    return forkGeneration.load(std::memory_order_relaxed);
}

}  // namespace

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
    const std::optional<uint64_t> generation = currentForkGeneration();
    // A wall clock that steps back keeps counting in the last millisecond, so identifiers never
    // go backwards. A forked child starts from its parent's last identifier: counting on from it
    // would give the identifiers its parent gives next, so its first draws afresh.
    if (now > lastTimestamp_) {
        lastTimestamp_ = now;
        drawEntropy(generation);
    } else if (generation != entropyForkGeneration_) {
        drawEntropy(generation);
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

void TimeBasedEpochGenerator::drawEntropy(std::optional<uint64_t> generation) {
    if (!generation || *generation != poolForkGeneration_ || poolUsed_ + lastEntropy_.size() > pool_.size()) {
        refillPool();
        poolUsed_ = 0;
        poolForkGeneration_ = generation.value_or(0);
    }
    entropyForkGeneration_ = generation;
    std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(poolUsed_), lastEntropy_.size(),
                lastEntropy_.begin());
    poolUsed_ += lastEntropy_.size();
}

void TimeBasedEpochGenerator::refillPool() {
    if (fillSecureRandom(pool_.data(), pool_.size())) {
        return;
    }
    std::random_device fallback;
    for (uint8_t& byte : pool_) {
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
