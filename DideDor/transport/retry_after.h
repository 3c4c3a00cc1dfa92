// The "Retry-After" header of upload answers, in seconds.
#pragma once

#include <optional>
#include <string_view>

#include "DideDor/transport/api_dates.h"

namespace didedor {

// Longest pause a server can ask for; a date years ahead would otherwise stop uploads for good.
inline constexpr double kMaxRetryAfterSeconds = 3600;

// A finite decimal number >= 0 (C locale, no leading blank), else an RFC 1123 date (seconds from
// `now`, 0 when past); nothing for other texts. Results are clamped to kMaxRetryAfterSeconds.
std::optional<double> parseRetryAfter(std::string_view text,
                                      DideDorDate now = std::chrono::system_clock::now());

}  // namespace didedor
