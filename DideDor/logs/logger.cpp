/*
 * Forwards log messages to the SDK with the severity of the method called. The six named methods
 * all go through log, which holds the only link to the SDK. That link is weak, so a logger may
 * outlive its SDK without keeping it alive.
 */
#include "DideDor/logs/logger.h"

#include "DideDor/facade/didedor_sdk.h"

namespace didedor {

DideDorLogger::DideDorLogger(std::weak_ptr<DideDorSDK> sdk) : sdk_(std::move(sdk)) {}

void DideDorLogger::trace(const std::string& body, const nlohmann::json& attributes) const {
    log(DideDorLogSeverity::trace, body, attributes);
}

void DideDorLogger::debug(const std::string& body, const nlohmann::json& attributes) const {
    log(DideDorLogSeverity::debug, body, attributes);
}

void DideDorLogger::info(const std::string& body, const nlohmann::json& attributes) const {
    log(DideDorLogSeverity::info, body, attributes);
}

void DideDorLogger::warn(const std::string& body, const nlohmann::json& attributes) const {
    log(DideDorLogSeverity::warn, body, attributes);
}

void DideDorLogger::error(const std::string& body, const nlohmann::json& attributes) const {
    log(DideDorLogSeverity::error, body, attributes);
}

void DideDorLogger::fatal(const std::string& body, const nlohmann::json& attributes) const {
    log(DideDorLogSeverity::fatal, body, attributes);
}

void DideDorLogger::log(DideDorLogSeverity level, const std::string& body,
                        const nlohmann::json& attributes) const {
    // The lock keeps the SDK alive until captureLog returns; when the SDK is already gone, the
    // message is dropped silently.
    if (const auto sdk = sdk_.lock()) {
        sdk->captureLog(body, level, attributes);
    }
}

}  // namespace didedor
