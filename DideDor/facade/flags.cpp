// The feature-flag reads of DideDorSDK, reloads and the two feature-usage events. The values
// come from the remote configuration; reads report "$feature_flag_called" (flag_calls.cpp).
#include "DideDor/core/utilities.h"
#include "DideDor/errors/report_text.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {
namespace {

// The variant text, else the enabled Boolean.
nlohmann::json flagValue(const DideDorFeatureFlagResult& result) {
    // Presence decides, not content: an empty variant text is returned as "" and not replaced by
    // the Boolean.
    return result.variant ? nlohmann::json(*result.variant) : nlohmann::json(result.enabled);
}

}  // namespace

// No value means either that the SDK has no remote configuration at hand or that the flag is
// unknown; only the second can be reported.
std::optional<DideDorFeatureFlagResult> DideDorSDK::getFeatureFlagResult(
    const std::string& key, std::optional<bool> sendFeatureFlagEvent) {
    const auto components = gate();
    if (!components || !components->remoteConfig) {
        return std::nullopt;
    }
    std::optional<DideDorFeatureFlagResult> result = components->remoteConfig->getFeatureFlagResult(key);
    // The caller's choice wins over the configured default: false keeps this read silent even when
    // the configuration asks for events.
    if (sendFeatureFlagEvent.value_or(components->config->sendFeatureFlagEvent)) {
        // An unknown flag is reported too, with a null response.
        reportFeatureFlagCalled(key, result ? flagValue(*result) : nlohmann::json());
    }
    return result;
}

// A disabled flag without a variant yields false, which is a value; only a missing result yields
// none. Any report is made inside getFeatureFlagResult().
std::optional<nlohmann::json> DideDorSDK::getFeatureFlag(const std::string& key,
                                                         std::optional<bool> sendFeatureFlagEvent) {
    const std::optional<DideDorFeatureFlagResult> result = getFeatureFlagResult(key, sendFeatureFlagEvent);
    return result ? std::optional(flagValue(*result)) : std::nullopt;
}

bool DideDorSDK::isFeatureEnabled(const std::string& key, std::optional<bool> sendFeatureFlagEvent) {
    const std::optional<nlohmann::json> value = getFeatureFlag(key, sendFeatureFlagEvent);
    // Any variant, even an empty one, means the flag is on.
    return value && (value->is_string() || value->get<bool>());
}

// Reading the whole list reports no "$feature_flag_called".
std::optional<std::vector<DideDorFeatureFlagResult>> DideDorSDK::getAllFeatureFlags() {
    const auto components = gate();
    if (!components || !components->remoteConfig) {
        return std::nullopt;
    }
    return components->remoteConfig->getFeatureFlags();
}

// The read passes false, so fetching a payload does not count as reading the flag's value. An
// unknown flag and a flag without a payload look the same to the caller.
std::optional<nlohmann::json> DideDorSDK::getFeatureFlagPayload(const std::string& key) {
    const std::optional<DideDorFeatureFlagResult> result = getFeatureFlagResult(key, false);
    return result ? result->payload : std::nullopt;
}

void DideDorSDK::reloadFeatureFlags(std::function<void()> callback) {
    const auto components = gate();
    if (!components || !components->remoteConfig) {
        // With nothing to reload, the callback runs at once on the calling thread, so a caller
        // waiting for it is not left hanging.
        if (callback) {
            callback();
        }
        return;
    }
    DideDorRemoteConfig::FlagsCallback done;
    // An absent callback leaves `done` empty; wrapping it anyway would throw when the wrapper
    // called it.
    if (callback) {
        done = [callback = std::move(callback)](const std::optional<nlohmann::json>&) { callback(); };
    }
    components->remoteConfig->reloadFeatureFlags(std::move(done));
}

void DideDorSDK::captureFeatureView(const std::string& flag, std::optional<std::string> flagVariant) {
    captureFeatureUsage("$feature_view", "captureFeatureView", flag, std::move(flagVariant));
}

void DideDorSDK::captureFeatureInteraction(const std::string& flag, std::optional<std::string> flagVariant) {
    captureFeatureUsage("$feature_interaction", "captureFeatureInteraction", flag, std::move(flagVariant));
}

void DideDorSDK::captureFeatureUsage(const std::string& event, std::string_view function,
                                     const std::string& flag, std::optional<std::string> flagVariant) {
    if (!sendingGate()) {
        return;
    }
    // A variant given by the caller is used as it is, without looking the flag up. Otherwise the
    // flag is read silently, so a usage event does not also cause a "$feature_flag_called".
    const std::optional<nlohmann::json> value =
        flagVariant ? std::optional<nlohmann::json>(*flagVariant) : getFeatureFlag(flag, false);
    if (!value) {
        debugLog(std::string(function) + " called for flag '" + excerptForLog(flag, kKeyBytesInLog) +
                 "' but no variant value is available. Event will not be captured.");
        return;
    }
    // Repaired rather than left to the capture, which would drop a key that is not UTF-8 and send
    // an event about no flag.
    const std::string key = repairedUtf8(flag);
    nlohmann::json properties = {{"feature_flag", key}};
    // A Boolean value leaves the variant property out. Viewing flag "beta" with variant "blue"
    // sends feature_flag "beta" and feature_flag_variant "blue"; with plain true it sends only the
    // first.
    if (value->is_string()) {
        properties["feature_flag_variant"] = *value;
    }
    // The person entry is named after event and flag and holds the value, text or Boolean:
    // "$feature_view/beta" with "blue" in that example.
    const PersonUpdate person{{{event + "/" + key, *value}}, nlohmann::json::object(), {}};
    captureEvent(event, std::move(properties), person, std::nullopt, std::nullopt);
}

}  // namespace didedor
