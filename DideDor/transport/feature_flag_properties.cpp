/*
 * Filters flag values down to those events may carry, and lays flag values out as event
 * properties. These are separate steps: sendableFlagValues() checks types and sizes and logs what
 * it drops, while makeFeatureFlagProperties() takes the values as they are, so the bounds hold
 * only for values filtered first.
 */
#include "DideDor/transport/feature_flag_properties.h"

#include <vector>

#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {
namespace {

bool isSendable(const std::string& key, const nlohmann::json& value) {
    if (key.size() > kMaxFlagTextBytes) {
        return false;
    }
    return value.is_boolean() ||
           (value.is_string() && value.get_ref<const std::string&>().size() <= kMaxFlagTextBytes);
}

std::string namesOf(const std::vector<std::string>& keys) {
    constexpr size_t kNamed = 10;
    std::string names;
    for (size_t index = 0; index < keys.size() && index < kNamed; ++index) {
        names += (index == 0 ? "" : ", ") + excerptForLog(keys[index], kKeyBytesInLog);
    }
    // With 13 keys the first ten are named, followed by " and 3 more", which keeps the log line
    // short.
    if (keys.size() > kNamed) {
        names += " and " + std::to_string(keys.size() - kNamed) + " more";
    }
    return names;
}

}  // namespace

std::optional<nlohmann::json> sendableFlagValues(const nlohmann::json& values) {
    if (!values.is_object() || values.size() > kMaxFeatureFlags) {
        return std::nullopt;
    }
    nlohmann::json kept = nlohmann::json::object();
    std::vector<std::string> dropped;
    for (const auto& [key, value] : values.items()) {
        if (isSendable(key, value)) {
            kept[key] = value;
        } else {
            dropped.push_back(key);
        }
    }
    if (!dropped.empty()) {
        debugLog("Feature flags [" + namesOf(dropped) +
                 "] were ignored: a flag is true, false or a variant of at most " +
                 std::to_string(kMaxFlagTextBytes) + " bytes");
    }
    return kept;
}

std::shared_ptr<const nlohmann::json> makeFeatureFlagProperties(const std::optional<nlohmann::json>& values) {
    auto properties = std::make_shared<nlohmann::json>(nlohmann::json::object());
    if (!values || !values->is_object()) {
        return properties;
    }
    nlohmann::json active = nlohmann::json::array();
    for (const auto& [key, value] : values->items()) {
        (*properties)["$feature/" + key] = value;
        // The type is tested first because get<bool>() throws on a string. The values {"a": true,
        // "b": false, "c": "blue"} give three "$feature/" keys and the active list ["a", "c"];
        // with no active flag the list is left out.
        if (!(value.is_boolean() && !value.get<bool>())) {
            active.push_back(key);
        }
    }
    if (!active.empty()) {
        (*properties)["$active_feature_flags"] = std::move(active);
    }
    return properties;
}

}  // namespace didedor
