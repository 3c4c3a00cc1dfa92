// Person properties ("$set" and "$set_once"), the properties flags are evaluated with, and the
// super properties of DideDorSDK.
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

namespace {

// The stored super properties to change, or nothing when their file cannot be read now: written
// over, every one of them would be lost.
std::optional<nlohmann::json> readSuperProperties(DideDorStorage& storage, std::string_view caller) {
    // Only an object is acceptable, because the callers go on to update or erase keys in it. They
    // hold personPropsLock_ from this read until their write.
    StoredValue<nlohmann::json> stored = storage.readObjectToChange(
        StorageKey::registerProperties, [](const nlohmann::json& value) { return value.is_object(); });
    if (stored.unreadable) {
        debugLog(std::string(caller) + " call not allowed, the stored super properties cannot be read now.");
        return std::nullopt;
    }
    return std::move(stored.value);
}

}  // namespace

void DideDorSDK::setPersonProperties(const nlohmann::json& userPropertiesToSet,
                                     const nlohmann::json& userPropertiesToSetOnce) {
    // gate() lets an opted-out caller through, so the properties still reach flag evaluation in
    // sendSetEvent().
    const auto components = gate();
    if (!components || (userPropertiesToSet.empty() && userPropertiesToSetOnce.empty())) {
        return;
    }
    if (!requirePersonProcessing(*components,
                                 "setPersonProperties(userPropertiesToSet:userPropertiesToSetOnce:)")) {
        return;
    }
    sendSetEvent(
        *components, components->storageManager->getDistinctId(), userPropertiesToSet,
        userPropertiesToSetOnce,
        "A duplicate setPersonProperties call was made with the same properties. It has been ignored.");
}

// Also used by identify() when the id is already the current one. The fingerprint is claimed
// first, so a repeated call stops before it touches the flags or sends anything.
void DideDorSDK::sendSetEvent(const Components& components, const std::string& distinctId,
                              const nlohmann::json& set, const nlohmann::json& setOnce,
                              std::string_view duplicateMessage) {
    const std::optional<std::string> fingerprint = claimNewPersonProperties(distinctId, set, setOnce);
    if (!fingerprint) {
        debugLog(duplicateMessage);
        return;
    }
    // Flags are evaluated with the new values even when the event cannot be sent (opted out).
    setPersonPropertiesForFlagsIfNeeded(components, set, setOnce);
    const PersonUpdate person{set, setOnce, {}};
    if (!captureEvent(std::string(rawValue(CoreEventName::set)), nlohmann::json::object(), person, distinctId,
                      std::nullopt)) {
        // Gives the claim back when no event was captured; otherwise the same call made again
        // would be ignored as a duplicate.
        releasePersonProperties(*fingerprint);
    }
}

// Only the latest call is remembered. For calls A, A, B, A the second is refused, while the last
// goes through because B has replaced A. The distinct id is part of the text, so equal properties
// for another user are not a duplicate.
std::optional<std::string> DideDorSDK::claimNewPersonProperties(const std::string& distinctId,
                                                                const nlohmann::json& set,
                                                                const nlohmann::json& setOnce) {
    nlohmann::json call = {{"distinct_id", distinctId}};
    // Empty parts are left out, so null and {} give the same fingerprint.
    if (!set.empty()) {
        call["userPropertiesToSet"] = set;
    }
    if (!setOnce.empty()) {
        call["userPropertiesToSetOnce"] = setOnce;
    }
    // Object keys are kept sorted, so equal calls give equal texts.
    std::string fingerprint = call.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Comparing and storing happen under one lock, so of two racing equal calls only one gets the
    // claim.
    std::lock_guard lock(cachedPersonPropertiesLock_);
    if (cachedPersonPropertiesHash_ == fingerprint) {
        return std::nullopt;
    }
    cachedPersonPropertiesHash_ = fingerprint;
    return fingerprint;
}

void DideDorSDK::releasePersonProperties(const std::string& fingerprint) {
    std::lock_guard lock(cachedPersonPropertiesLock_);
    // Another call may have claimed since: if A fails after B was remembered, B must stay, or a
    // repeat of B would be sent twice.
    if (cachedPersonPropertiesHash_ == fingerprint) {
        cachedPersonPropertiesHash_.reset();
    }
}

void DideDorSDK::setPersonPropertiesForFlagsIfNeeded(const Components& components, const nlohmann::json& set,
                                                     const nlohmann::json& setOnce) {
    if (set.empty() && setOnce.empty()) {
        return;
    }
    nlohmann::json merged = sanitizedObject(setOnce);
    // Applied second, so "$set" wins over "$set_once" for the same key: setOnce {"plan": "free",
    // "source": "ad"} with set {"plan": "pro"} gives plan "pro" and source "ad".
    merged.update(sanitizedObject(set));
    // Checked again because sanitising can leave nothing of a non-empty input.
    if (!merged.empty() && components.remoteConfig) {
        components.remoteConfig->setPersonPropertiesForFlags(merged);
    }
}

// The result tells setGroupPropertiesForFlags() whether a reload is worthwhile; it is false for
// properties that are empty once sanitised.
bool DideDorSDK::setGroupPropertiesForFlagsIfNeeded(const Components& components,
                                                    const std::string& groupType,
                                                    const nlohmann::json& properties) {
    const nlohmann::json sanitised = sanitizedObject(properties);
    if (sanitised.empty() || !components.remoteConfig) {
        return false;
    }
    // The call below expects its caller to hold this lock.
    std::lock_guard lock(components.remoteConfig->groupPropertiesForFlagsLock());
    return components.remoteConfig->setGroupPropertiesForFlagsLocked(groupType, sanitised);
}

void DideDorSDK::registerProperties(const nlohmann::json& properties) {
    const auto components = gate();
    if (!components) {
        return;
    }
    const nlohmann::json sanitised = sanitizedObject(properties);
    {
        // Covers read, merge and write, so registrations on two threads cannot overwrite each
        // other.
        std::lock_guard lock(personPropsLock_);
        std::optional<nlohmann::json> stored =
            readSuperProperties(*components->storage, "registerProperties");
        if (!stored) {
            return;
        }
        // New values replace those under the same key and the rest stay: {"a": 1, "b": 2} updated
        // with {"b": 3} becomes {"a": 1, "b": 3}.
        stored->update(sanitised);
        if (!components->storage->setJSON(StorageKey::registerProperties, *stored)) {
            debugLog(
                "registerProperties call not allowed, the super properties could not be stored with "
                "them; the stored ones stay.");
            return;
        }
    }
    // Reached only after a successful write, and with personPropsLock_ already released.
    notifyEventContextChanged();
}

void DideDorSDK::unregisterProperties(const std::string& key) {
    const auto components = gate();
    if (!components) {
        return;
    }
    {
        // The same lock as in registerProperties(), so a property registered meanwhile is not lost
        // by this rewrite.
        std::lock_guard lock(personPropsLock_);
        std::optional<nlohmann::json> stored =
            readSuperProperties(*components->storage, "unregisterProperties");
        if (!stored) {
            return;
        }
        // Erasing a key that is not there does nothing.
        stored->erase(key);
        components->storage->setJSON(StorageKey::registerProperties, *stored);
    }
    notifyEventContextChanged();
}

}  // namespace didedor
