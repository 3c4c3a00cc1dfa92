// What an upload queue does after one upload: delete the batch, keep it and pause, or keep it
// and shrink the batches. A pure decision, so that every answer can be checked without a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "DideDor/transport/upload_info.h"

namespace didedor {

struct BatchLimits {
    int64_t cap;      // most records per upload
    int64_t flushAt;  // depth that triggers an upload
};

// The longest pause the queue chooses by itself; a server's Retry-After may ask for longer.
inline constexpr double kMaxBackoffSeconds = 30;

struct UploadOutcome {
    // Finished batches are deleted; the others stay queued and are sent again.
    bool finished;
    int64_t retryCount;
    // Seconds to wait before the next upload.
    std::optional<double> pauseSeconds;
    // New limits after a 413; absent when they stay.
    std::optional<BatchLimits> limits;
};

// What an answer means for the batch: deleted, kept for another try, or kept and halved.
enum class UploadVerdict { finished, retry, halve };
UploadVerdict judgeUpload(const DideDorUploadInfo& info, size_t batchSize, BatchLimits limits,
                          const std::function<bool(int64_t)>& isRetriableStatusCode);

// `batchSize` counts the records sent. Failures that may pass (no answer, or a status the
// endpoint calls retriable) keep the batch and pause for the server's Retry-After or for
// 1, 2, 3 ... up to 30 seconds, however often they repeat: nothing unsent is deleted for them.
// A request that could not be formed (no status and no transport error) is not retried. A 413
// halves the batches until one record is left; that record alone is then dropped.
UploadOutcome decideUpload(const DideDorUploadInfo& info, size_t batchSize, BatchLimits limits,
                           int64_t retryCount, const std::function<bool(int64_t)>& isRetriableStatusCode);

}  // namespace didedor
