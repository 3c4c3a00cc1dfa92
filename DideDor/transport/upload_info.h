// The outcome of one upload, handed from the HTTP client to the upload queues: the answer's
// status, the transport error when there was no answer, and the pause the service asked for.
#pragma once

#include <cstdint>
#include <optional>

#include "DideDor/transport/api_error.h"

namespace didedor {

struct DideDorUploadInfo {
    std::optional<int64_t> statusCode;
    // Set when no answer came, and for a request that could not be formed at all (a malformed
    // endpoint URL: isPermanent(), so a queue must not retry it).
    std::optional<DideDorApiError> error;
    std::optional<double> retryAfter;  // seconds
};

}  // namespace didedor
