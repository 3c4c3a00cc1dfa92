#include "DideDor/facade/event_properties.h"

#include <algorithm>

#include "DideDor/core/event_property_source_changes.h"
#include "DideDor/core/session_manager.h"
#include "DideDor/core/storage.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/core/utilities.h"
#include "DideDor/facade/shared_event_properties.h"
#include "DideDor/transport/context.h"
#include "DideDor/transport/json_utils.h"
#include "DideDor/transport/remote_config.h"

namespace didedor {
namespace {

void addIfAbsent(nlohmann::json& result, const nlohmann::json& entries) {
    if (!entries.is_object()) {
        return;
    }
    for (const auto& [key, value] : entries.items()) {
        result.emplace(key, value);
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

// The event's own properties join the assembled ones, which keep their value on a clash, except
// for flag properties: there the event's own value wins.
// The entries move over whole, so a capture allocates nothing for them a second time.
void addOwnProperties(nlohmann::json properties, nlohmann::json& result) {
    if (!properties.is_object()) {
        return;
    }
    auto& own = properties.get_ref<nlohmann::json::object_t&>();
    auto& assembled = result.get_ref<nlohmann::json::object_t&>();
    while (!own.empty()) {
        auto entry = own.extract(own.begin());
        const auto slot = assembled.lower_bound(entry.key());
        if (slot == assembled.end() || slot->first != entry.key()) {
            assembled.insert(slot, std::move(entry));
        } else if (isFlagKey(entry.key())) {
            slot->second = std::move(entry.mapped());
        }
    }
}

bool namesAScreen(const nlohmann::json& properties) {
    const auto name = properties.find("$screen_name");
    return name != properties.end() && name->is_string() && !isBlank(name->get_ref<const std::string&>());
}

// The super properties, the stored groups as "$groups" (when they are texts) and the flag
// properties, each replacing what the one before set.
nlohmann::json dynamicProperties(const SharedPropertyParts& parts) {
    nlohmann::json result = parts.superProperties && parts.superProperties->is_object()
                                ? *parts.superProperties
                                : nlohmann::json::object();
    if (parts.groups && isTextMap(*parts.groups) && !parts.groups->empty()) {
        result["$groups"] = *parts.groups;
    }
    if (parts.flagProperties) {
        result.update(*parts.flagProperties);
    }
    return result;
}

// The static context, then what the dynamic properties add to it, then what the library's name
// and version add. The dynamic context ranks between the first two and is laid over this: the
// locale and time zone here, what is measured per event; the values each event sets for itself are disjoint
// from the library's two keys, so adding those here, before them, gives the same map as adding them after.
// Last what the event says of its moment: laid over the rest here, once for as long as it holds,
// gives what laying it over every event would, as what an event adds later ("$set", "$set_once",
// "$groups", the session, its own properties) never replaces these keys.
nlohmann::json mergeSharedProperties(DideDorContext* context, const SharedPropertyParts& parts) {
    nlohmann::json result = context ? context->theStaticContext() : nlohmann::json::object();
    addIfAbsent(result, dynamicProperties(parts));
    if (context) {
        addIfAbsent(result, context->theSdkInfo());
        // They stay as they are for the process, so laying them over here, once, gives what
        // laying them over every event would.
        context->addLocaleAndTimeZone(result);
    }
    if (parts.measuredContext) {
        DideDorContext::addMeasuredContext(*parts.measuredContext, result);
    }
    if (parts.identity) {
        result["$is_identified"] = parts.identity->isIdentified;
    }
    result["$process_person_profile"] = parts.processPersonProfile;
    // Last, as nothing an event adds later replaces it.
    if (parts.sessionId) {
        result["$session_id"] = *parts.sessionId;
    }
    return result;
}

SharedPropertyParts currentParts(const EventPropertySources& sources,
                                 std::shared_ptr<const std::string> sessionId) {
    SharedPropertyParts parts;
    if (sources.storage) {
        parts.superProperties = sources.storage->sharedJSON(StorageKey::registerProperties);
        parts.groups = sources.storage->sharedJSON(StorageKey::groups);
    }
    if (sources.remoteConfig) {
        parts.flagProperties = sources.remoteConfig->featureFlagProperties();
    }
    if (sources.context) {
        parts.measuredContext = sources.context->measure();
    }
    if (sources.storageManager) {
        parts.identity = sources.storageManager->identity();
    }
    parts.processPersonProfile = sources.processPersonProfile &&
                                 sources.processPersonProfile(parts.identity && parts.identity->isIdentified);
    parts.sessionId = std::move(sessionId);
    return parts;
}

void takeDistinctId(const SharedPropertyParts& parts, EventPropertySnapshot& snapshot) {
    if (parts.identity) {
        snapshot.distinctId = parts.identity->distinctId;
    }
}

// Sets the snapshot's shared part, with the event's session when it brings none of its own, what
// it takes, and the distinct id its identity flags belong to.
void takeSharedProperties(const EventPropertySources& sources, SharedPartCopy copy,
                          std::shared_ptr<const std::string> sessionId, EventPropertySnapshot& snapshot) {
    if (!sources.shared) {
        const SharedPropertyParts parts = currentParts(sources, std::move(sessionId));
        nlohmann::json merged = mergeSharedProperties(sources.context, parts);
        snapshot.approximateBytes = approximateJsonBytes(merged);
        snapshot.shared = std::move(merged);
        takeDistinctId(parts, snapshot);
        return;
    }
    const auto merge = [context = sources.context](const SharedPropertyParts& merged) {
        return mergeSharedProperties(context, merged);
    };
    // The count first: a change made after it is read is seen by the next capture.
    const uint64_t changes = eventPropertySourceChanges();
    const SharedPropertyReading reading{changes, sessionId,
                                        [&sources, &sessionId] { return currentParts(sources, sessionId); }};
    if (copy == SharedPartCopy::later) {
        SharedEventProperties::Merged merged = sources.shared->mergedFor(reading, merge);
        snapshot.approximateBytes = merged.approximateBytes;
        snapshot.shared = std::move(merged.properties);
        takeDistinctId(*merged.parts, snapshot);
    } else {
        SharedEventProperties::Copy own = sources.shared->copyFor(reading, merge);
        snapshot.approximateBytes = own.approximateBytes;
        snapshot.shared = std::move(own.properties);
        takeDistinctId(*own.parts, snapshot);
    }
}

nlohmann::json ownCopy(std::variant<nlohmann::json, std::shared_ptr<const nlohmann::json>> shared) {
    if (auto* owned = std::get_if<nlohmann::json>(&shared)) {
        return std::move(*owned);
    }
    const auto& merged = std::get<std::shared_ptr<const nlohmann::json>>(shared);
    return merged ? *merged : nlohmann::json::object();
}

void addPersonUpdates(const PersonPropertyUpdates& person, nlohmann::json& result) {
    if (person.set) {
        result["$set"] = *person.set;
    }
    if (person.setOnce) {
        result["$set_once"] = *person.setOnce;
    }
    if (!person.groups.empty()) {
        addEventGroups(person.groups, result);
    }
}

// Sanitising drops a key whose value is not valid; the session id the event brings counts only if
// it stays.
bool bringsItsSession(const nlohmann::json& properties) {
    return hasNonEmptyString(properties, "$session_id") && isValidJSONValue(properties["$session_id"]);
}

}  // namespace

StoredValue<nlohmann::json> readStoredGroups(DideDorStorage& storage) {
    return storage.readObjectToChange(StorageKey::groups, isTextMap);
}

EventPropertySnapshot snapshotEventProperties(const EventPropertySources& sources,
                                              const nlohmann::json& properties, bool appendSharedProps,
                                              std::optional<std::chrono::system_clock::time_point> timestamp,
                                              SharedPartCopy copy) {
    EventPropertySnapshot snapshot;
    snapshot.appendSharedProps = appendSharedProps;
    std::shared_ptr<const std::string> sessionId;
    if (!bringsItsSession(properties) && sources.sessionManager) {
        const auto at = timestamp.value_or(std::chrono::system_clock::now());
        sessionId = sources.sessionManager->sharedSessionId(at, sources.readOnlySession);
    }
    if (appendSharedProps) {
        takeSharedProperties(sources, copy, std::move(sessionId), snapshot);
        snapshot.lastScreenName = sources.lastScreenName;
    } else {
        if (sources.context) {
            snapshot.shared = sources.context->theSdkInfo();
        }
        if (sessionId) {
            snapshot.sessionId = *sessionId;
        }
        // Such an event carries no identity flags to agree with.
        if (sources.storageManager) {
            snapshot.distinctId = sources.storageManager->getDistinctId();
        }
    }
    // The library's pair, the session id and the screen's name, with room for their keys.
    constexpr size_t kOwnKeys = 96;
    snapshot.approximateBytes += kOwnKeys + (snapshot.sessionId ? snapshot.sessionId->size() : 0) +
                                 (snapshot.lastScreenName ? snapshot.lastScreenName->size() : 0);
    return snapshot;
}

nlohmann::json assembleEventProperties(EventPropertySnapshot snapshot, const std::string& distinctId,
                                       nlohmann::json properties, const PersonPropertyUpdates& person) {
    nlohmann::json result = ownCopy(std::move(snapshot.shared));
    if (snapshot.appendSharedProps) {
        addPersonUpdates(person, result);
        if (snapshot.lastScreenName && !snapshot.lastScreenName->empty() && !namesAScreen(properties)) {
            result["$screen_name"] = std::move(*snapshot.lastScreenName);
        }
    }
    if (snapshot.sessionId) {
        result["$session_id"] = std::move(*snapshot.sessionId);
    }
    if (!snapshot.appendSharedProps && !hasNonEmptyString(properties, "distinct_id")) {
        result["distinct_id"] = distinctId;
    }
    addOwnProperties(std::move(properties), result);
    return result;
}

std::string distinctIdFor(std::optional<std::string> given, EventPropertySnapshot& snapshot) {
    return given ? std::move(*given) : std::move(snapshot.distinctId);
}

EventIdentityAndProperties buildEventProperties(
    const EventPropertySources& sources, std::optional<std::string> distinctId, nlohmann::json properties,
    bool appendSharedProps, std::optional<std::chrono::system_clock::time_point> timestamp,
    const PersonPropertyUpdates& person) {
    EventPropertySnapshot snapshot =
        snapshotEventProperties(sources, properties, appendSharedProps, timestamp);
    std::string eventId = distinctIdFor(std::move(distinctId), snapshot);
    nlohmann::json assembled =
        assembleEventProperties(std::move(snapshot), eventId, std::move(properties), person);
    return {std::move(eventId), std::move(assembled)};
}

}  // namespace didedor
