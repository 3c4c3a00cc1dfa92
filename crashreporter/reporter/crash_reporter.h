#pragma once

#include "crashreporter/report/crash_report_error.h"
#include "crashreporter/reporter/crash_handler.h"
#include "crashreporter/reporter/reporter_config.h"

#include <sys/types.h>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Called after a crash report was written, inside the signal handler.
struct KLCrashReporterCallbacks {
    uint16_t version;  // must be 0
    void* context;
    klcrash::reporter::PostCrashCallback handleSignal;
};

// The crash reporter: catches this process's crashes once enabled, keeps the report of the last
// crash under the crash directory for the next run, and writes live reports on request. One
// reporter per process can be enabled; its handlers stay until the process ends.
class KLCrashReporter {
public:
    using Bytes = std::vector<uint8_t>;

    /// The application's identifier (its "/" become "_" in the crash directory) and versions.
    KLCrashReporter(std::string applicationIdentifier, std::string applicationVersion,
                    std::optional<std::string> applicationMarketingVersion, KLCrashReporterConfig config);

    /// The process's shared reporter, made on first use with the default configuration, the process
    /// name as identifier and an empty version. Throws std::runtime_error when the process has no
    /// name (a later call tries again).
    static KLCrashReporter& sharedReporter();

    /// <basePath or $XDG_CACHE_HOME or ~/.cache>/com.kestrinlabs.crashreporter.data/<identifier>
    const std::string& crashReportDirectory() const { return crashReportDirectory_; }
    std::string crashReportPath() const;
    std::string queuedCrashReportDirectory() const;

    /// Creates the crash and queued-reports directories where missing, user-only (mode 0700):
    /// reports carry the application's event context.
    bool populateCrashReportDirectory(KLCrashError* error) const;

    bool hasPendingCrashReport() const;
    std::optional<Bytes> loadPendingCrashReportData(KLCrashError* error) const;
    /// False, with the error, also when there is no report.
    bool purgePendingCrashReport(KLCrashError* error) const;
    /// The pending report's bytes, the report consumed: it is first moved aside under this
    /// process's name, so that of several processes (copies of the application started together
    /// on one crash directory) only one takes it, then read and removed, read or not. Nothing,
    /// with the error: KLCrashReporterErrorNoPendingReport when there is none or another process
    /// took it; an operating-system error, the report left where it is unread, when it cannot be
    /// moved (a read-only file system), since a report that cannot be removed would be taken again
    /// at every launch; the load's error when it is moved but cannot be read.
    std::optional<Bytes> takePendingCrashReportData(KLCrashError* error) const;

    /// Installs the crash handlers. One attempt per process: every later call, on any reporter,
    /// fails with KLCrashReporterErrorResourceBusy.
    bool enableCrashReporter(KLCrashError* error);

    /// Must come before enabling; a callbacks version other than 0 stops the process.
    bool setCrashCallbacks(const KLCrashReporterCallbacks& callbacks, KLCrashError* error);

    /// The custom data of every later report; nothing removes it. Before or after enabling.
    void setCustomData(std::optional<Bytes> data);
    const std::optional<Bytes>& customData() const { return customData_; }

    /// A report of the running process from the calling thread, marked user-requested, with
    /// signal SIGTRAP.
    std::optional<Bytes> generateLiveReport(KLCrashError* error) const;
    /// The same, carrying the exception (its type and, for a std::exception, its message) as the
    /// report's exception; a null exception_ptr records none.
    std::optional<Bytes> generateLiveReportWithException(const std::exception_ptr& exception,
                                                         KLCrashError* error) const;
    /// A live report whose first thread is `thread`, a kernel thread id of this process: another
    /// thread is stopped while its registers and stack are read, then runs on. The calling thread
    /// is written too. Fails for an id that is no thread of this process.
    std::optional<Bytes> generateLiveReportWithThread(pid_t thread, KLCrashError* error) const;
    std::optional<Bytes> generateLiveReportWithThread(pid_t thread, const std::exception_ptr& exception,
                                                      KLCrashError* error) const;

private:
    uint32_t asyncSymbolicationStrategy() const;
    bool enableExceptionServer(KLCrashError* error);

    KLCrashReporterConfig config_;
    bool enabled_ = false;
    std::string applicationIdentifier_;
    std::string applicationVersion_;
    std::optional<std::string> applicationMarketingVersion_;
    std::string crashReportDirectory_;
    std::optional<Bytes> customData_;
};
