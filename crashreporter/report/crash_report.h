#pragma once

#include "crashreporter/report/crash_report_error.h"
#include "crashreporter/report/image_index.h"
#include "crashreporter/report/report_format.h"
#include "crashreporter/report/report_models.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// One decoded crash report file. Decoding checks every section and field that readers rely on;
// the report then holds plain copies and no decoder state.
class KLCrashReport {
public:
    using UUID = std::array<uint8_t, 16>;

    struct Sections {
        std::optional<UUID> uuid;
        KLCrashReportSystemInfo systemInfo;
        std::optional<KLCrashReportMachineInfo> machineInfo;
        KLCrashReportApplicationInfo applicationInfo;
        std::optional<KLCrashReportProcessInfo> processInfo;
        KLCrashReportSignalInfo signalInfo;
        std::optional<KLCrashReportMachExceptionInfo> machExceptionInfo;
        std::vector<KLCrashReportThreadInfo> threads;
        std::vector<KLCrashReportBinaryImageInfo> images;
        std::optional<KLCrashReportExceptionInfo> exceptionInfo;
        std::optional<std::vector<uint8_t>> customData;
    };

    explicit KLCrashReport(Sections sections);

    /// Decodes a report file; on failure returns null and fills error (when given) with a
    /// KLCrashReporterErrorCrashReportInvalid error whose message says what was wrong. A file
    /// larger than the limits allow, or whose message would take more heap, is refused, and so
    /// is one with more frames, registers or image id bytes than a writer records.
    static std::unique_ptr<KLCrashReport> fromData(std::span<const uint8_t> data, KLCrashError* error,
                                                   klcrash::report::DecodeLimits limits = {});

    const std::optional<UUID>& uuid() const { return sections_.uuid; }
    const KLCrashReportSystemInfo& systemInfo() const { return sections_.systemInfo; }
    const std::optional<KLCrashReportMachineInfo>& machineInfo() const { return sections_.machineInfo; }
    const KLCrashReportApplicationInfo& applicationInfo() const { return sections_.applicationInfo; }
    const std::optional<KLCrashReportProcessInfo>& processInfo() const { return sections_.processInfo; }
    const KLCrashReportSignalInfo& signalInfo() const { return sections_.signalInfo; }
    const std::optional<KLCrashReportMachExceptionInfo>& machExceptionInfo() const {
        return sections_.machExceptionInfo;
    }
    const std::vector<KLCrashReportThreadInfo>& threads() const { return sections_.threads; }
    const std::vector<KLCrashReportBinaryImageInfo>& images() const { return sections_.images; }
    const std::optional<KLCrashReportExceptionInfo>& exceptionInfo() const { return sections_.exceptionInfo; }
    const std::optional<std::vector<uint8_t>>& customData() const { return sections_.customData; }

    bool hasMachineInfo() const { return sections_.machineInfo.has_value(); }
    bool hasProcessInfo() const { return sections_.processInfo.has_value(); }
    bool hasExceptionInfo() const { return sections_.exceptionInfo.has_value(); }

    /// The first image, in report order, that contains address; null when none does. Takes
    /// logarithmic time, so formatting a report stays fast however many images it lists.
    const KLCrashReportBinaryImageInfo* imageForAddress(uint64_t address) const;

private:
    Sections sections_;
    klcrash::report::ImageAddressIndex imageIndex_;
};
