// Option groups of error tracking and structured logs that DideDorConfig carries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/core/before_send_chain.h"
#include "DideDor/surveys/surveys_delegate.h"
#include "DideDor/transport/log_record.h"

namespace didedor {

struct DideDorExceptionStepsConfig {
    bool enabled = true;
    int64_t maxBytes = 32768;
};

struct DideDorErrorTrackingConfig {
    // inAppIncludes starts as the host's identifier (or the placeholder) and its executable's name.
    DideDorErrorTrackingConfig();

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

    // Replaces the logs before-send chain; the blocks run in the given order.
    void setBeforeSend(std::vector<BeforeSendBlock<DideDorLogRecord>> blocks) {
        beforeSend_->set(std::move(blocks));
    }
    // The record as the chain leaves it; nothing when a block drops it or leaves its body blank.
    std::optional<DideDorLogRecord> runBeforeSend(DideDorLogRecord record) const;

private:
    std::shared_ptr<BeforeSendChain<DideDorLogRecord>> beforeSend_ =
        std::make_shared<BeforeSendChain<DideDorLogRecord>>();
};

// Rage-click detection: this many taps within timeoutInterval seconds and thresholdPoints of each other.
struct DideDorRageClickConfig {
    bool enabled = true;
    double thresholdPoints = 30.0;
    double timeoutInterval = 1.0;
    int64_t minimumTapCount = 3;
};

// How surveys are shown: by the host's renderer, in the language it names or the user's own.
struct DideDorSurveysConfig {
    std::shared_ptr<DideDorSurveysDelegate> surveysDelegate =
        std::make_shared<DideDorSurveysDefaultDelegate>();
    std::optional<std::string> overrideDisplayLanguage;
};

// The identifier used when the host gave none.
inline constexpr char kPlaceholderAppIdentifier[] = "io.didedor.unknown";

}  // namespace didedor
