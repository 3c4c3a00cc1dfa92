/*
 * Derives the names and strings that the text log prints from the raw values of a report: code
 * type, system, architecture, path component, date and UUID. Each function depends only on its
 * arguments and keeps no state between calls. Values that can't be named come back as a
 * placeholder or as "Unknown", so a caller can append every result without testing it. The shared
 * format helper does the number formatting, here and for the log itself.
 */
#include "crashreporter/report/text_values.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "crashreporter/image/mach_cpu.h"

namespace klcrash::report::text {
namespace {

using namespace klcrash::mach;

// Returns nothing for a processor that isn't Mach-encoded or isn't listed, which lets codeTypeOf
// move on to its next source. The flag beside each name is lp64 and selects 16-digit instead of
// 8-digit addresses.
std::optional<CodeType> knownCodeType(const KLCrashReportProcessorInfo& processor) {
    if (processor.typeEncoding() != KLCrashReportProcessorInfo::TypeEncodingMach)
        return std::nullopt;
    switch (processor.type()) {
        case kCpuTypeX86:
            return CodeType{"X86", false};
        case kCpuTypeArm:
            return CodeType{"ARM", false};
        case kCpuTypePowerPC:
            return CodeType{"PPC", false};
        case kCpuTypeArm64:
            return CodeType{"ARM-64", true};
        case kCpuTypeX86_64:
            return CodeType{"X86-64", true};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    // The arguments are walked twice, first to measure and then to write. A va_list can't be
    // reused after vsnprintf has consumed it, so the measuring pass gets a copy.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    // A negative length means a formatting error and gives an empty string, as does an empty
    // result.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, pattern, arguments);
    va_end(arguments);
    return text;
}

CodeType codeTypeOf(const KLCrashReport& report) {
    // Images with an absent or unlisted processor are passed over rather than ending the search,
    // so a later image can still decide.
    for (const KLCrashReportBinaryImageInfo& image : report.images()) {
        if (image.codeType()) {
            if (std::optional<CodeType> known = knownCodeType(*image.codeType()))
                return *known;
        }
    }
    const std::optional<KLCrashReportProcessorInfo>& processor = report.systemInfo().processorInfo();
    // Unknown processors are treated as 64-bit, so their addresses are printed with 16 digits.
    if (!processor || processor->typeEncoding() != KLCrashReportProcessorInfo::TypeEncodingMach)
        return {"Unknown", true};
    if (std::optional<CodeType> known = knownCodeType(*processor))
        return *known;
    return {format("Unknown (%llu)", static_cast<unsigned long long>(processor->type())), true};
}

std::string operatingSystemName(int32_t operatingSystem) {
    switch (operatingSystem) {
        case KLCrashReportSystemInfo::MacOSX:
        case KLCrashReportSystemInfo::iPhoneSimulator:
            return "Mac OS X";
        case KLCrashReportSystemInfo::iPhoneOS:
            return "iPhone OS";
        case KLCrashReportSystemInfo::AppleTVOS:
            return "Apple tvOS";
        case KLCrashReportSystemInfo::Linux:
            return "Linux";
        default:
            return format("Unknown (%d)", operatingSystem);
    }
}

std::string architectureName(const std::optional<KLCrashReportProcessorInfo>& processor) {
    if (!processor || processor->typeEncoding() != KLCrashReportProcessorInfo::TypeEncodingMach)
        return kMissing;
    // Subtypes are compared after masking, so bits outside the mask can't turn a known
    // architecture into an unknown one.
    const uint64_t subtype = processor->subtype() & kCpuSubtypeMask;
    switch (processor->type()) {
        case kCpuTypeX86:
            return "i386";
        case kCpuTypeX86_64:
            return "x86_64";
        case kCpuTypePowerPC:
            return "powerpc";
        case kCpuTypeArm:
            return subtype == 6 ? "armv6" : subtype == 9 ? "armv7" : subtype == 11 ? "armv7s" : "arm-unknown";
        case kCpuTypeArm64:
            return subtype == 0   ? "arm64"
                   : subtype == 1 ? "armv8"
                   : subtype == 2 ? "arm64e"
                                  : "arm64-unknown";
        default:
            return kMissing;
    }
}

std::string lastPathComponent(const std::string& path) {
    // For "/usr/lib/" the last character that isn't a slash is at index 7 and the slash before it
    // at index 4, so three characters from index 5 give "lib". A path made only of slashes gives
    // "/", and an empty path stays empty.
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? path : "/";
    const size_t slash = path.rfind('/', end);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

std::string dateDescription(KLCrashDate date) {
    // The count is taken as whole seconds since the Unix epoch.
    const std::time_t seconds = static_cast<std::time_t>(date.time_since_epoch().count());
    std::tm parts{};
    // gmtime_r breaks the time down in UTC, which is what makes the literal "+0000" correct. It
    // fails when the year doesn't fit, and the placeholder is returned then.
    if (gmtime_r(&seconds, &parts) == nullptr)
        return kMissing;
    char text[64];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

std::string uuidString(const KLCrashReport::UUID& uuid) {
    std::string text;
    for (size_t i = 0; i < uuid.size(); ++i) {
        // The index counts bytes, each giving two digits, so a dash before byte 4 follows eight
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text += format("%02X", uuid[i]);
    }
    return text;
}

}  // namespace klcrash::report::text
