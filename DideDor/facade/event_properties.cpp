#include "DideDor/facade/event_properties.h"

#include <algorithm>

#include "DideDor/core/session_manager.h"
#include "DideDor/core/storage.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/core/utilities.h"
#include "DideDor/transport/context.h"
#include "DideDor/transport/remote_config.h"

namespace didedor {
namespace {

void addIfAbsent(nlohmann::json& result, const nlohmann::json& entries) {
    if (!entries.is_object()) {
        return;
    }
    for (const auto& [key, value] : entries.items()) {
        if (!result.contains(key)) {
            result[key] = value;
        }
    }
}

bool hasNonEmptyString(const nlohmann::json& properties, const char* key) {
    const auto found = properties.find(key);
    return found != properties.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

bool isFlagKey(const std::string& key) {
    return key.starts_with("$feature/") || key == "$active_feature_flags";
}

bool isTextMap(const nlohmann::json& value) {
    return value.is_object() && std::all_of(value.begin(), value.end(),
                                            [](const nlohmann::json& member) { return member.is_string(); });
}

void addFeatureFlags(DideDorRemoteConfig& remoteConfig, nlohmann::json& result) {
    const std::optional<nlohmann::json> flags = remoteConfig.featureFlags();
    if (!flags) {
        return;
    }
    nlohmann::json active = nlohmann::json::array();
    for (const auto& [key, value] : flags->items()) {
        result["$feature/" + key] = value;
        if (!(value.is_boolean() && !value.get<bool>())) {
            active.push_back(key);
        }
    }
    if (!active.empty()) {
        result["$active_feature_flags"] = std::move(active);
    }
}

// The event's groups join the "$groups" already assembled; a type present there keeps its key.
void addEventGroups(const std::map<std::string, std::string>& groups, nlohmann::json& result) {
    nlohmann::json merged = result.contains("$groups") && isTextMap(result["$groups"])
                                ? result["$groups"]
                                : nlohmann::json::object();
    for (const auto& [type, key] : groups) {
        if (!merged.contains(type)) {
            merged[type] = key;
        }
    }
    result["$groups"] = std::move(merged);
}

bool namesAScreen(const nlohmann::json& properties) {
    const auto name = properties.find("$screen_name");
    return name != properties.end() && name->is_string() && !isBlank(name->get_ref<const std::string&>());
}

void appendSharedProperties(const EventPropertySources& sources, const nlohmann::json& properties,
                            const PersonPropertyUpdates& person, nlohmann::json& result) {
    if (sources.context) {
        addIfAbsent(result, sources.context->theStaticContext());
        addIfAbsent(result, sources.context->dynamicContext());
    }
    addIfAbsent(result, buildDynamicProperties(sources));
    if (person.set) {
        result["$set"] = *person.set;
    }
    if (person.setOnce) {
        result["$set_once"] = *person.setOnce;
    }
    if (!person.groups.empty()) {
        addEventGroups(person.groups, result);
    }
    if (sources.storageManager) {
        result["$is_identified"] = sources.storageManager->isIdentified();
    }
    result["$process_person_profile"] = sources.processPersonProfile;
    if (sources.lastScreenName && !sources.lastScreenName->empty() && !namesAScreen(properties)) {
        result["$screen_name"] = *sources.lastScreenName;
    }
}

}  // namespace

nlohmann::json readStoredGroups(DideDorStorage& storage) {
    std::optional<nlohmann::json> stored = storage.getJSON(StorageKey::groups);
    return stored && isTextMap(*stored) ? std::move(*stored) : nlohmann::json::object();
}

nlohmann::json buildDynamicProperties(const EventPropertySources& sources) {
    nlohmann::json result = nlohmann::json::object();
    if (sources.storage) {
        if (auto stored = sources.storage->getJSON(StorageKey::registerProperties);
            stored && stored->is_object()) {
            result = std::move(*stored);
        }
        nlohmann::json groups;
        {
            std::lock_guard lock(*sources.groupsLock);
            groups = readStoredGroups(*sources.storage);
        }
        if (!groups.empty()) {
            result["$groups"] = std::move(groups);
        }
    }
    if (sources.remoteConfig) {
        addFeatureFlags(*sources.remoteConfig, result);
    }
    return result;
}

nlohmann::json buildEventProperties(const EventPropertySources& sources, const std::string& distinctId,
                                    const nlohmann::json& properties, bool appendSharedProps,
                                    std::optional<std::chrono::system_clock::time_point> timestamp,
                                    const PersonPropertyUpdates& person) {
    nlohmann::json result = nlohmann::json::object();
    if (appendSharedProps) {
        appendSharedProperties(sources, properties, person, result);
    }
    if (sources.context) {
        addIfAbsent(result, sources.context->theSdkInfo());
    }
    if (!hasNonEmptyString(properties, "$session_id") && sources.sessionManager) {
        const auto at = timestamp.value_or(std::chrono::system_clock::now());
        if (auto sessionId = sources.sessionManager->getSessionId(at, sources.readOnlySession)) {
            result["$session_id"] = *sessionId;
        }
    }
    if (!appendSharedProps && !hasNonEmptyString(properties, "distinct_id")) {
        result["distinct_id"] = distinctId;
    }
    addIfAbsent(result, properties);
    if (properties.is_object()) {
        for (const auto& [key, value] : properties.items()) {
            if (isFlagKey(key)) {
                result[key] = value;
            }
        }
    }
    return result;
}

}  // namespace didedor
