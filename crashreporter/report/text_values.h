#pragma once

#include "crashreporter/report/crash_report.h"

#include <string>

// Names and derived values that the text formatter prints.
namespace klcrash::report::text {

inline constexpr const char* kMissing = "???";

struct CodeType {
    std::string name;
    bool lp64;
};

/// The code type of the report: the first image with a known Mach processor decides, else the
/// system's processor.
CodeType codeTypeOf(const KLCrashReport& report);

std::string operatingSystemName(int32_t operatingSystem);

/// Architecture name of an image's processor ("x86_64", "arm64e"), or "???".
std::string architectureName(const std::optional<KLCrashReportProcessorInfo>& processor);

/// The last component of a path: trailing slashes ignored, "/" for the root.
std::string lastPathComponent(const std::string& path);

/// "YYYY-MM-DD hh:mm:ss +0000".
std::string dateDescription(KLCrashDate date);

/// Canonical upper-case form, 8-4-4-4-12 hexadecimal digits.
std::string uuidString(const KLCrashReport::UUID& uuid);

/// printf into a std::string.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

}  // namespace klcrash::report::text
