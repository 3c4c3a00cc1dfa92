// "$feature_flag_called": which flag values the application read, reported once per flag and
// value, with what the service said about the flag's evaluation.
#include "DideDor/errors/report_text.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"

namespace didedor {
namespace {

nlohmann::json memberOrNull(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() ? *member : nlohmann::json();
}

// The reason and metadata the last flags answer gave for the flag.
void addEvaluationDetails(const nlohmann::json& details, nlohmann::json& properties) {
    if (const auto reason = details.find("reason"); reason != details.end() && reason->is_object()) {
        properties["$feature_flag_reason"] = memberOrNull(*reason, "description");
    }
    const auto metadata = details.find("metadata");
    if (metadata == details.end() || !metadata->is_object()) {
        return;
    }
    properties["$feature_flag_id"] = memberOrNull(*metadata, "id");
    properties["$feature_flag_version"] = memberOrNull(*metadata, "version");
    if (const auto experiment = metadata->find("has_experiment");
        experiment != metadata->end() && experiment->is_boolean()) {
        properties["$feature_flag_has_experiment"] = *experiment;
    }
}

// Each value is read under the remote configuration's flags lock on its own. The key is repaired
// rather than left to the capture, which would drop a text that is not UTF-8 and send a report
// naming no flag.
nlohmann::json flagCallProperties(DideDorRemoteConfig& remoteConfig, const std::string& key,
                                  const nlohmann::json& value) {
    nlohmann::json properties = {{"$feature_flag", repairedUtf8(key)}, {"$feature_flag_response", value}};
    std::mutex& lock = remoteConfig.featureFlagsLock();
    {
        std::lock_guard guard(lock);
        properties["$feature_flag_request_id"] = remoteConfig.requestIdLocked().value_or("");
    }
    std::optional<int64_t> evaluatedAt;
    {
        std::lock_guard guard(lock);
        evaluatedAt = remoteConfig.evaluatedAtLocked();
    }
    if (evaluatedAt) {
        properties["$feature_flag_evaluated_at"] = *evaluatedAt;
    }
    std::optional<nlohmann::json> details;
    {
        std::lock_guard guard(lock);
        details = remoteConfig.flagDetailsLocked();
    }
    if (details && details->contains(key) && (*details)[key].is_object()) {
        addEvaluationDetails((*details)[key], properties);
    }
    std::optional<DideDorRemoteConfig::BootstrapCallMetadata> bootstrap;
    {
        std::lock_guard guard(lock);
        bootstrap = remoteConfig.getBootstrappedValueLocked(key);
    }
    if (bootstrap) {
        properties["$feature_flag_bootstrapped_response"] = bootstrap->response;
        if (bootstrap->payload) {
            properties["$feature_flag_bootstrapped_payload"] = *bootstrap->payload;
        }
        properties["$used_bootstrap_value"] = bootstrap->usedBootstrapValue;
    }
    return properties;
}

}  // namespace

void DideDorSDK::reportFeatureFlagCalled(const std::string& key, const nlohmann::json& value) {
    const auto components = gate();
    if (!components || !components->remoteConfig) {
        return;
    }
    const std::optional<FlagCallLedger::Claim> claim = flagCallReported_.claim(key, value);
    if (!claim) {
        return;
    }
    const bool queued = captureEvent(std::string(rawValue(CoreEventName::featureFlagCalled)),
                                     flagCallProperties(*components->remoteConfig, key, value), {},
                                     std::nullopt, std::nullopt);
    flagCallReported_.settle(*claim, queued);
}

}  // namespace didedor
