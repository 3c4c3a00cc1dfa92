#include "DideDor/transport/retry_after.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace didedor {

namespace {

// strtod in the C locale regardless of the host's locale (a Qt host sets the user's).
std::optional<double> parseDecimal(const std::string& text) {
    static const locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
    if (text.empty() || cLocale == nullptr) {
        return std::nullopt;
    }
    // Only decimal numbers: strtod would also take hexadecimal, "inf" and "nan".
    if (text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = ::strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> parseRetryAfter(std::string_view text, DideDorDate now) {
    const std::string copy(text);
    if (const auto seconds = parseDecimal(copy); seconds && *seconds >= 0) {
        return std::min(*seconds, kMaxRetryAfterSeconds);
    }
    const auto date = parseRfc1123Date(text);
    if (!date) {
        return std::nullopt;
    }
    const double ahead = std::chrono::duration<double>(*date - now).count();
    return std::clamp(ahead, 0.0, kMaxRetryAfterSeconds);
}

}  // namespace didedor
