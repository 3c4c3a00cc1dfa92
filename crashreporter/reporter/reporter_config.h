#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How a KLCrashReporter catches crashes and where it keeps their reports. Immutable.
class KLCrashReporterConfig {
public:
    enum SignalHandlerType : uint64_t {
        SignalHandlerTypeBSD = 0,   // signal handlers for the fatal signals
        SignalHandlerTypeMach = 1,  // the exception server, plus a SIGABRT handler
    };
    static constexpr uint64_t kDefaultMaxReportBytes = 1024 * 1024;

    KLCrashReporterConfig() = default;
    /// Any signalHandlerType other than the two above installs no handler. symbolicationStrategy
    /// is a bit set: 1 symbol tables, 2 Objective-C metadata. basePath: the directory under which
    /// the crash directory lives, nothing for the user's cache directory. maxReportBytes 0: no limit.
    KLCrashReporterConfig(uint64_t signalHandlerType, uint64_t symbolicationStrategy,
                          bool shouldRegisterUncaughtExceptionHandler = true,
                          std::optional<std::string> basePath = std::nullopt,
                          uint64_t maxReportBytes = kDefaultMaxReportBytes)
        : signalHandlerType_(signalHandlerType),
          symbolicationStrategy_(symbolicationStrategy),
          shouldRegisterUncaughtExceptionHandler_(shouldRegisterUncaughtExceptionHandler),
          maxReportBytes_(maxReportBytes),
          basePath_(std::move(basePath)) {}

    static KLCrashReporterConfig defaultConfiguration() { return {}; }

    uint64_t signalHandlerType() const { return signalHandlerType_; }
    uint64_t symbolicationStrategy() const { return symbolicationStrategy_; }
    bool shouldRegisterUncaughtExceptionHandler() const { return shouldRegisterUncaughtExceptionHandler_; }
    uint64_t maxReportBytes() const { return maxReportBytes_; }
    const std::optional<std::string>& basePath() const { return basePath_; }

private:
    uint64_t signalHandlerType_ = SignalHandlerTypeBSD;
    uint64_t symbolicationStrategy_ = 0;
    bool shouldRegisterUncaughtExceptionHandler_ = true;
    uint64_t maxReportBytes_ = kDefaultMaxReportBytes;
    std::optional<std::string> basePath_;
};
