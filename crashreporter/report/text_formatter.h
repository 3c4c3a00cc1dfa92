#pragma once

#include "crashreporter/report/crash_report.h"

#include <cstdint>
#include <string>
#include <vector>

// Something that renders a decoded report into bytes.
class KLCrashReportFormatter {
public:
    virtual ~KLCrashReportFormatter() = default;
    virtual std::vector<uint8_t> formatReport(const KLCrashReport& report, KLCrashError* error) const = 0;
};

enum class KLCrashReportTextFormat : int32_t { Standard = 0 };

enum class KLCrashStringEncoding {
    UTF8,
    ASCII,  // characters outside ASCII become "?"
};

// Renders a report as a plain-text crash log ("Report Version:  104").
class KLCrashReportTextFormatter : public KLCrashReportFormatter {
public:
    KLCrashReportTextFormatter(KLCrashReportTextFormat textFormat, KLCrashStringEncoding stringEncoding)
        : textFormat_(textFormat), stringEncoding_(stringEncoding) {}

    /// The text in the stored encoding; never fails.
    std::vector<uint8_t> formatReport(const KLCrashReport& report, KLCrashError* error) const override;

    /// The whole crash log. Frames in no image are logged to stderr in one line for the report.
    static std::string stringValueForCrashReport(const KLCrashReport& report,
                                                 KLCrashReportTextFormat textFormat);

    /// One backtrace line: index, image, address and symbol or image offset.
    static std::string formatStackFrame(const KLCrashReportStackFrameInfo& frame, int64_t frameIndex,
                                        const KLCrashReport& report, bool lp64);

private:
    KLCrashReportTextFormat textFormat_;
    KLCrashStringEncoding stringEncoding_;
};
