/*
 * Raises each configured limit to at least 1, so 0 or -5 becomes 1 and 20 stays 20, with no upper
 * bound.
 */
#include "DideDor/transport/queue_limits.h"

#include <algorithm>

#include "DideDor/transport/config.h"

namespace didedor {

QueueLimits queueLimits(int64_t flushAt, int64_t maxQueueSize, int64_t maxBatchSize) {
    return {std::max<int64_t>(flushAt, 1), std::max<int64_t>(maxQueueSize, 1),
            std::max<int64_t>(maxBatchSize, 1)};
}

QueueLimits queueLimits(const DideDorConfig& config) {
    return queueLimits(config.flushAt, config.maxQueueSize, config.maxBatchSize);
}

}  // namespace didedor
