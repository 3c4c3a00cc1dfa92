// Groups of DideDorSDK: membership (stored, and added to every event as "$groups"), the
// "$groupidentify" event, and the person and group properties the service evaluates flags with.
#include "DideDor/core/utilities.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

// Keeps group memberships in storage and forwards person and group properties to the remote
// config, which evaluates flags with them. A group() call first passes the sending gate, the UTF-8
// check and the person-processing rule. groups() then merges the membership into the stored ones
// under groupsLock_, and groupIdentify() sends the event only if that write succeeded. The setters
// and resets for flag properties send no event: they change the remote config first and then, if
// asked, reload the flags.
void DideDorSDK::group(const std::string& type, const std::string& key,
                       const nlohmann::json& groupProperties) {
    const auto components = sendingGate();
    if (!components) {
        return;
    }
    // The stored groups are one file: a type or key that it could not hold would take the others
    // with it.
    if (!isValidUtf8(type) || !isValidUtf8(key)) {
        debugLog("group call not allowed, type or key is invalid: " + excerptForLog(type, kKeyBytesInLog) +
                 " " + excerptForLog(key, kKeyBytesInLog));
        return;
    }
    if (!requirePersonProcessing(*components, "group(type:key:groupProperties:)")) {
        return;
    }
    if (!groups(*components, {{type, key}})) {
        return;
    }
    groupIdentify(*components, type, key, sanitizedObject(groupProperties));
    notifyEventContextChanged();
}

// Returns false when nothing was stored, so the caller must not announce the membership. Types
// missing from newGroups keep their stored key: {"team": "a"} merged with {"company": "x"} stores
// both.
bool DideDorSDK::groups(const Components& components, const std::map<std::string, std::string>& newGroups) {
    nlohmann::json previous;
    {
        // Held from the read to the write, so two concurrent calls cannot each merge into the same
        // old state and lose one membership.
        std::lock_guard lock(groupsLock_);
        StoredValue<nlohmann::json> stored = readStoredGroups(*components.storage);
        // Written over, every stored membership would be lost.
        if (stored.unreadable) {
            debugLog("group call not allowed, the stored groups cannot be read now.");
            return false;
        }
        // Kept apart from the merged copy because the comparison below needs the keys as they were
        // before this call.
        previous = std::move(*stored.value);
        nlohmann::json merged = previous;
        for (const auto& [type, key] : newGroups) {
            merged[type] = key;
        }
        if (!components.storage->setJSON(StorageKey::groups, merged)) {
            debugLog("group call not allowed, the groups could not be stored with it; the stored ones stay.");
            return false;
        }
    }
    // Flags may depend on the groups: reload when a membership is new or its key changed.
    const bool changed = std::any_of(newGroups.begin(), newGroups.end(), [&previous](const auto& group) {
        const auto stored = previous.find(group.first);
        // With {"team": "a"} stored, "team" with key "a" is no change, while "team" with key "b"
        // or a first "company" is one. A single such entry is enough for a reload.
        return stored == previous.end() || *stored != group.second;
    });
    // Outside the block above, so groupsLock_ is not held while the remote config works.
    reloadFeatureFlagsIf(components, changed);
    return true;
}

bool DideDorSDK::groupIdentify(const Components& components, const std::string& type, const std::string& key,
                               const nlohmann::json& groupProperties) {
    nlohmann::json properties = {{"$group_type", type}, {"$group_key", key}};
    // Null and {} both count as empty; "$group_set" is then left out of the event.
    if (!groupProperties.empty()) {
        properties["$group_set"] = groupProperties;
    }
    // Done before sending, so flags get the properties even when the event is dropped.
    setGroupPropertiesForFlagsIfNeeded(components, type, groupProperties);
    return sendOwnEvent(components, std::string(rawValue(CoreEventName::groupIdentify)), std::nullopt,
                        properties, {});
}

void DideDorSDK::reloadFeatureFlagsIf(const Components& components, bool reload) {
    if (reload && components.remoteConfig) {
        components.remoteConfig->reloadFeatureFlags();
    }
}

void DideDorSDK::setPersonPropertiesForFlags(const nlohmann::json& properties, bool reloadFeatureFlags) {
    // gate() rather than sendingGate(), as no event is sent. optIn() passes the same gate, so
    // being opted out does not close it.
    const auto components = gate();
    if (!components) {
        return;
    }
    const std::optional<nlohmann::json> sanitised = sanitizeDictionary(properties);
    if (!sanitised) {
        return;
    }
    // Must come before the reload, so that the flags are asked for with the new values in place.
    components->remoteConfig->setPersonPropertiesForFlags(*sanitised);
    reloadFeatureFlagsIf(*components, reloadFeatureFlags);
}

void DideDorSDK::resetPersonPropertiesForFlags(bool reloadFeatureFlags) {
    if (const auto components = gate()) {
        components->remoteConfig->resetPersonPropertiesForFlags();
        reloadFeatureFlagsIf(*components, reloadFeatureFlags);
    }
}

void DideDorSDK::setGroupPropertiesForFlags(const std::string& groupType, const nlohmann::json& properties,
                                            bool reloadFeatureFlags) {
    const auto components = gate();
    if (!components) {
        return;
    }
    // As for group(): every group's properties are kept in one file.
    if (!isValidUtf8(groupType)) {
        debugLog("setGroupPropertiesForFlags call not allowed, groupType is invalid: " +
                 excerptForLog(groupType, kKeyBytesInLog));
        return;
    }
    // False when nothing is left after sanitising, so a call with {} causes no reload even if
    // reloadFeatureFlags is true.
    if (setGroupPropertiesForFlagsIfNeeded(*components, groupType, properties)) {
        reloadFeatureFlagsIf(*components, reloadFeatureFlags);
    }
}

void DideDorSDK::resetGroupPropertiesForFlags(bool reloadFeatureFlags) {
    if (const auto components = gate()) {
        components->remoteConfig->resetGroupPropertiesForFlags();
        reloadFeatureFlagsIf(*components, reloadFeatureFlags);
    }
}

void DideDorSDK::resetGroupPropertiesForFlags(const std::string& groupType, bool reloadFeatureFlags) {
    if (const auto components = gate()) {
        components->remoteConfig->resetGroupPropertiesForFlags(groupType);
        reloadFeatureFlagsIf(*components, reloadFeatureFlags);
    }
}

// Without this overload a string literal passed alone would convert to bool rather than to
// std::string, and the call would reset the properties of every group. groupType must not be null,
// since a std::string is built from it.
void DideDorSDK::resetGroupPropertiesForFlags(const char* groupType, bool reloadFeatureFlags) {
    resetGroupPropertiesForFlags(std::string(groupType), reloadFeatureFlags);
}

}  // namespace didedor
