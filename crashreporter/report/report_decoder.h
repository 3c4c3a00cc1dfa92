#pragma once

#include "crashreporter/report/crash_report.h"

#include <optional>
#include <span>
#include <string>

namespace klcrash::report {

/// Checks the header, unpacks the message within the size and heap caps and extracts every
/// section. On failure returns nothing and sets message to the reason.
std::optional<KLCrashReport::Sections> decodeReport(std::span<const uint8_t> data, DecodeLimits limits,
                                                    std::string* message);

}  // namespace klcrash::report
