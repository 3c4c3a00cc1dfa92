// The outcome of one upload, as the analytics HTTP client hands it to the upload queues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace didedor {

struct DideDorUploadInfo {
    // The answer's HTTP status; absent when no answer came.
    std::optional<int64_t> statusCode;
    // Why no answer came (the transport's description); absent when one did, or when the request
    // could not even be formed.
    std::optional<std::string> error;
    // The answer's "Retry-After", in seconds.
    std::optional<double> retryAfter;
};

}  // namespace didedor
