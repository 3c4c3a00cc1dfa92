// The upload limits of a queue as they are applied: options below 1 would stall or empty a queue,
// so each is raised to 1.
#pragma once

#include <cstdint>

namespace didedor {

class DideDorConfig;

struct QueueLimits {
    int64_t flushAt;
    int64_t maxQueueSize;
    int64_t maxBatchSize;
};

QueueLimits queueLimits(int64_t flushAt, int64_t maxQueueSize, int64_t maxBatchSize);
QueueLimits queueLimits(const DideDorConfig& config);

}  // namespace didedor
