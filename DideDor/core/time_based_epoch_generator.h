// Version-7 UUIDs: 48 bits of Unix milliseconds, then 80 bits that start random in each new
// millisecond and count up within it, so identifiers sort by creation time. A forked child's first
// identifier starts random too, as its parent counts on from the same bits.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "DideDor/core/uuid.h"

namespace didedor {

class TimeBasedEpochGenerator {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit TimeBasedEpochGenerator(Clock clock = std::chrono::system_clock::now);

    static TimeBasedEpochGenerator& shared();

    DideDorUuid v7();

private:
    std::array<uint8_t, 16> nextBytes();
    // `generation`: the forks this process descends from, when they can be counted.
    void drawEntropy(std::optional<uint64_t> generation);
    void refillPool();
    void incrementEntropy();

    Clock clock_;
    std::mutex lock_;
    std::array<uint8_t, 10> lastEntropy_{};
    uint64_t lastTimestamp_ = 0;
    // The fork generation `lastEntropy_` was drawn in.
    std::optional<uint64_t> entropyForkGeneration_;
    // Random bytes fetched from the kernel 400 draws at a time: one identifier per millisecond
    // would otherwise cost its caller a system call each, and with fewer draws a refill would
    // still fall on more than one capture in a hundred. Refilled after a fork, so parent and child
    // never draw the same bytes.
    std::array<uint8_t, 4000> pool_{};
    size_t poolUsed_ = pool_.size();
    uint64_t poolForkGeneration_ = 0;
};

}  // namespace didedor
