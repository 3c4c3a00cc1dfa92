#include "DideDor/facade/event_properties.h"

#include "DideDor/core/session_manager.h"
#include "DideDor/core/storage.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/transport/context.h"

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

void appendSharedProperties(const EventPropertySources& sources, const PersonPropertyUpdates& person,
                            nlohmann::json& result) {
    if (sources.context) {
        addIfAbsent(result, sources.context->theStaticContext());
        addIfAbsent(result, sources.context->dynamicContext());
    }
    if (sources.storage) {
        addIfAbsent(result,
                    sources.storage->getJSON(StorageKey::registerProperties).value_or(nlohmann::json()));
    }
    if (person.set) {
        result["$set"] = *person.set;
    }
    if (person.setOnce) {
        result["$set_once"] = *person.setOnce;
    }
    if (sources.storageManager) {
        result["$is_identified"] = sources.storageManager->isIdentified();
    }
    result["$process_person_profile"] = sources.processPersonProfile;
}

}  // namespace

nlohmann::json buildEventProperties(const EventPropertySources& sources, const std::string& distinctId,
                                    const nlohmann::json& properties, bool appendSharedProps,
                                    std::optional<std::chrono::system_clock::time_point> timestamp,
                                    const PersonPropertyUpdates& person) {
    nlohmann::json result = nlohmann::json::object();
    if (appendSharedProps) {
        appendSharedProperties(sources, person, result);
    }
    if (sources.context) {
        addIfAbsent(result, sources.context->theSdkInfo());
    }
    if (!hasNonEmptyString(properties, "$session_id") && sources.sessionManager) {
        const auto at = timestamp.value_or(std::chrono::system_clock::now());
        if (auto sessionId = sources.sessionManager->getSessionId(at, false)) {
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
