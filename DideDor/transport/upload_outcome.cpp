/*
 * Turns an upload's answer into the queue's next step without keeping state: the caller passes in
 * the failure count and limits and stores what comes back. judgeUpload() picks the verdict and
 * decideUpload() adds its numbers. The engine also calls judgeUpload() alone when an answer
 * arrives, to mark the claim.
 */
#include "DideDor/transport/upload_outcome.h"

#include <algorithm>

#include "DideDor/platform/debug_log.h"

namespace didedor {

namespace {

constexpr int64_t kPayloadTooLarge = 413;

bool isRetriable(const DideDorUploadInfo& info, const std::function<bool(int64_t)>& isRetriableStatusCode) {
    // No answer is worth another try, unless the request could not even be formed.
    if (!info.statusCode) {
        return info.error.has_value() && !info.error->isPermanent();
    }
    return *info.statusCode == -1 || isRetriableStatusCode(*info.statusCode);
}

}  // namespace

UploadVerdict judgeUpload(const DideDorUploadInfo& info, size_t batchSize, BatchLimits limits,
                          const std::function<bool(int64_t)>& isRetriableStatusCode) {
    // Tested before the 413 case, so an endpoint that counts 413 as retriable gets pauses, never
    // smaller batches.
    if (isRetriable(info, isRetriableStatusCode)) {
        return UploadVerdict::retry;
    }
    if (info.statusCode == kPayloadTooLarge && limits.cap >= 2 && batchSize >= 2) {
        return UploadVerdict::halve;
    }
    return UploadVerdict::finished;
}

UploadOutcome decideUpload(const DideDorUploadInfo& info, size_t batchSize, BatchLimits limits,
                           int64_t retryCount, const std::function<bool(int64_t)>& isRetriableStatusCode) {
    switch (judgeUpload(info, batchSize, limits, isRetriableStatusCode)) {
        case UploadVerdict::retry: {
            const int64_t failures = retryCount + 1;
            // Without a Retry-After, 2 failures pause for 2 seconds and 40 for 30; a Retry-After
            // of 120 gives 120.
            const double delay = std::max(info.retryAfter.value_or(0),
                                          std::min(static_cast<double>(failures), kMaxBackoffSeconds));
            debugLog("Pausing queue consumption for " + std::to_string(delay) + " seconds due to " +
                     std::to_string(failures) + " API failure(s).");
            return {false, failures, delay, std::nullopt};
        }
        case UploadVerdict::halve: {
            // Halving starts from what was sent, so the next batch shrinks even if the cap was not
            // filled: cap 50, flushAt 20 and 8 records give cap 4 and flushAt 4.
            const int64_t sent = std::min(limits.cap, static_cast<int64_t>(batchSize));
            BatchLimits halved{std::max<int64_t>(sent / 2, 1), 0};
            halved.flushAt = std::max<int64_t>(std::min(halved.cap, limits.flushAt / 2), 1);
            debugLog("Queue: HTTP 413, halved batch cap to " + std::to_string(halved.cap));
            return {false, retryCount + 1, std::nullopt, halved};
        }
        case UploadVerdict::finished:
            break;
    }
    if (info.statusCode == kPayloadTooLarge) {
        debugLog("Queue: dropping batch after HTTP 413 (cap == 1)");
    }
    // Non-retriable refusals end here like successes: the batch is deleted and the failure count
    // restarts at 0.
    return {true, 0, std::nullopt, std::nullopt};
}

}  // namespace didedor
