// Option groups of error tracking and structured logs that DideDorConfig carries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace didedor {

struct DideDorExceptionStepsConfig {
    bool enabled = true;
    int64_t maxBytes = 32768;
};

struct DideDorErrorTrackingConfig {
    bool autoCapture = false;
    std::vector<std::string> inAppIncludes;
    std::vector<std::string> inAppExcludes;
    bool inAppByDefault = true;
    DideDorExceptionStepsConfig exceptionSteps;
    std::vector<std::string> ignoredExceptionTypes = {"RCTFatalException"};
};

struct DideDorLogsConfig {
    DideDorLogsConfig();

    double flushIntervalSeconds = 30;
    int64_t maxBufferSize = 1000;
    int64_t flushAt = 20;
    int64_t maxBatchSize = 50;
    std::string serviceName;     // the host's identifier, else a fixed placeholder
    std::string serviceVersion;  // the host's short version, else ""
    std::string environment;
    nlohmann::json resourceAttributes = nlohmann::json::object();
    int64_t rateCapMaxLogs = 500;
    double rateCapWindowSeconds = 10;
};

// The identifier used when the host gave none.
inline constexpr char kPlaceholderAppIdentifier[] = "io.didedor.unknown";

}  // namespace didedor
