// Structured log lines on DideDorSDK: the record stamped with identity, session, last screen,
// state and active flags, the logs before-send, then the logs queue. Runs on the caller's thread; the
// queue's worker does the writing.
#include "DideDor/core/utilities.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/logs/logger.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/api_dates.h"

namespace didedor {
namespace {

bool isKnownSeverity(DideDorLogSeverity level) {
    return logSeverityFromRaw(static_cast<int>(level)).has_value();
}

void logUnknownSeverity(DideDorLogSeverity level) {
    debugLog("captureLog: log level " + std::to_string(static_cast<int>(level)) +
             " is not one of 0 (trace) to 5 (fatal), dropping");
}

// The keys of the cached flags that are on (any value but false), in ascending order, as the
// JSON object keeps them.
std::vector<std::string> activeFlagKeys(DideDorRemoteConfig& remoteConfig) {
    const std::shared_ptr<const nlohmann::json> properties = remoteConfig.featureFlagProperties();
    const auto active = properties->find("$active_feature_flags");
    return active == properties->end() ? std::vector<std::string>() : active->get<std::vector<std::string>>();
}

}  // namespace

void DideDorSDK::captureLog(const std::string& body, DideDorLogSeverity level,
                            const nlohmann::json& attributes, std::optional<std::string> traceId,
                            std::optional<std::string> spanId, std::optional<int64_t> traceFlags) {
    const auto components = sendingGate();
    if (!components) {
        return;
    }
    if (trimmedOfWhitespace(body).empty()) {
        debugLog("captureLog: empty body, dropping");
        return;
    }
    if (!isKnownSeverity(level)) {
        logUnknownSeverity(level);
        return;
    }
    DideDorLogRecord record;
    record.body = body;
    record.level = level;
    if (attributes.is_object()) {
        record.attributes = attributes;
    } else if (!attributes.is_null()) {
        debugLog("captureLog: attributes are not an object, sending the log without them");
    }
    record.traceId = std::move(traceId);
    record.spanId = std::move(spanId);
    record.traceFlags = traceFlags;
    if (std::string distinctId = components->storageManager->getDistinctId(); !distinctId.empty()) {
        record.distinctId = std::move(distinctId);
    }
    record.sessionId = sessionManager_->getSessionId(std::chrono::system_clock::now(), true);
    {
        std::lock_guard lock(lastScreenLock_);
        record.screenName = lastScreenName_;
    }
    record.appState = sessionManager_->isAppInBackground() ? "background" : "foreground";
    record.featureFlagKeys = activeFlagKeys(*components->remoteConfig);
    record.timeUnixNano = nowUnixNanoString();
    record.observedTimeUnixNano = record.timeUnixNano;

    std::optional<DideDorLogRecord> kept = components->config->logs->runBeforeSend(std::move(record));
    if (!kept) {
        return;
    }
    // A before-send block may have set a level no encoder can name.
    if (!isKnownSeverity(kept->level)) {
        logUnknownSeverity(kept->level);
        return;
    }
    components->logsQueue->add(*kept);
}

std::shared_ptr<DideDorLogger> DideDorSDK::logger() const {
    std::lock_guard lock(loggerLock_);
    return logger_;
}

void DideDorSDK::setLogger(std::shared_ptr<DideDorLogger> logger) {
    std::lock_guard lock(loggerLock_);
    logger_ = std::move(logger);
}

}  // namespace didedor
