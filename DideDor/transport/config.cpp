#include "DideDor/transport/config.h"

#include "DideDor/core/utilities.h"
#include "DideDor/integrations/capture_integrations.h"
#include "DideDor/platform/app_info.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {

namespace {

bool isUrlCharacter(char character) {
    constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || kAllowed.find(character) != std::string_view::npos;
}

// Accepts what a URL parser would: a scheme, "://", a host, and only URL characters.
bool isParsableUrl(std::string_view text) {
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0 || schemeEnd + 3 == text.size()) {
        return false;
    }
    for (char character : text) {
        if (!isUrlCharacter(character)) {
            return false;
        }
    }
    return true;
}

const char kApiKeyDeprecation[] =
    "apiKey is deprecated and will be removed in the next major version. Use projectToken instead.";

}  // namespace

std::optional<DideDorDataMode> dataModeFromRaw(int64_t raw) {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<DideDorDataMode>(raw);
}

std::optional<DideDorPersonProfiles> personProfilesFromRaw(int64_t raw) {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<DideDorPersonProfiles>(raw);
}

DideDorBootstrapConfig DideDorBootstrapConfig::withAnonymousId(std::string anonymousId) {
    DideDorBootstrapConfig config;
    config.distinctId = std::move(anonymousId);
    return config;
}

DideDorErrorTrackingConfig::DideDorErrorTrackingConfig() {
    const DideDorAppInfo info = currentAppInfo();
    inAppIncludes.push_back(info.identifier.empty() ? kPlaceholderAppIdentifier : info.identifier);
    if (!info.executableName.empty()) {
        inAppIncludes.push_back(info.executableName);
    }
}

std::optional<DideDorLogRecord> DideDorLogsConfig::runBeforeSend(DideDorLogRecord record) const {
    std::optional<DideDorLogRecord> result = beforeSend_->run(std::move(record));
    if (!result || trimmedOfWhitespace(result->body).empty()) {
        return std::nullopt;
    }
    return result;
}

DideDorLogsConfig::DideDorLogsConfig() {
    const DideDorAppInfo info = currentAppInfo();
    serviceName = info.identifier.empty() ? kPlaceholderAppIdentifier : info.identifier;
    serviceVersion = info.shortVersion;
}

DideDorConfig::DideDorConfig(std::string_view projectToken, std::string_view host)
    : projectToken_(trimmedOfWhitespace(projectToken)) {
    std::string trimmedHost = trimmedOfWhitespace(host);
    if (!trimmedHost.empty() && !isParsableUrl(trimmedHost)) {
        unreadableHost_ = std::move(trimmedHost);
    }
    host_ = trimmedHost.empty() || unreadableHost_ ? std::string(defaultHost) : std::move(trimmedHost);
}

DideDorConfig DideDorConfig::withApiKey(std::string_view apiKey, std::string_view host) {
    debugLog(kApiKeyDeprecation);
    return DideDorConfig(apiKey, host);
}

std::string DideDorConfig::apiKey() const {
    debugLog(kApiKeyDeprecation);
    return projectToken_;
}

void DideDorConfig::setRemoteConfig(bool enabled) {
    if (!enabled) {
        debugLog("remoteConfig is deprecated and is now always enabled. Setting it to false has no effect.");
    }
}

void DideDorConfig::setEvaluationEnvironments(std::optional<std::vector<std::string>> environments) {
    if (environments) {
        debugLog("evaluationEnvironments is deprecated. Use evaluationContexts instead.");
    }
    evaluationContexts = std::move(environments);
}

std::vector<std::shared_ptr<DideDorIntegration>> DideDorConfig::getIntegrations() const {
    std::vector<std::shared_ptr<DideDorIntegration>> integrations;
    if (errorTrackingConfig->autoCapture) {
        integrations.push_back(std::make_shared<DideDorErrorTrackingAutoCaptureIntegration>());
    }
    if (captureScreenViews) {
        integrations.push_back(std::make_shared<DideDorScreenViewIntegration>());
    }
    if (captureApplicationLifecycleEvents) {
        integrations.push_back(std::make_shared<DideDorAppLifeCycleIntegration>());
    }
    return integrations;
}

void DideDorConfig::setBeforeSend(std::vector<BeforeSendBlock<DideDorEvent>> blocks) {
    beforeSend->set(std::move(blocks));
}

}  // namespace didedor
