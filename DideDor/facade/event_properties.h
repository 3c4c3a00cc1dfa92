// The property map of one event: the SDK's own values go in first and the caller's properties
// only add keys that are not there yet, except the feature-flag keys, which the caller may set.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "DideDor/core/storage.h"
#include "DideDor/transport/context.h"

namespace didedor {

class DideDorRemoteConfig;
class DideDorSessionManager;
class DideDorStorageManager;
class SharedEventProperties;

// Where the SDK's values come from; a null source contributes nothing.
struct EventPropertySources {
    DideDorContext* context = nullptr;
    DideDorStorage* storage = nullptr;
    DideDorStorageManager* storageManager = nullptr;
    DideDorSessionManager* sessionManager = nullptr;
    DideDorRemoteConfig* remoteConfig = nullptr;
    // Keeps the merged rarely-changing part between events; without it each event merges anew.
    SharedEventProperties* shared = nullptr;
    // Whether the events of a user, identified or not, are processed as a person's; asked only
    // when the shared part is read anew (none: they are not).
    std::function<bool(bool isIdentified)> processPersonProfile = nullptr;
    // Reads the session without starting or rotating one: for property maps that describe the
    // context rather than an event, which must not count as activity.
    bool readOnlySession = false;
    // The name of the last screen shown; events that name no screen of their own carry it.
    std::optional<std::string> lastScreenName = std::nullopt;
};

// The person properties an event sets ("$set") and sets once ("$set_once"), sanitised, and the
// groups it names (group type to key).
struct PersonPropertyUpdates {
    std::optional<nlohmann::json> set;
    std::optional<nlohmann::json> setOnce;
    std::map<std::string, std::string> groups;
};

// The stored groups (group type to key) as an object; a malformed value (anything but an object of
// texts) reads as none, a file that cannot be read now as unreadable. The caller holds the groups
// lock.
StoredValue<nlohmann::json> readStoredGroups(DideDorStorage& storage);

// What an event's properties take from the SDK at the moment of its capture, so that they can be
// put together later, away from the caller, and still say what held at that moment.
struct EventPropertySnapshot {
    // The rarely-changing part, the screen, the network and the identity flags included (for
    // "$snapshot" events only the library's name and version): the event's own copy, or the shared
    // map, to be copied when the properties are put together (a null one: none).
    std::variant<nlohmann::json, std::shared_ptr<const nlohmann::json>> shared =
        std::shared_ptr<const nlohmann::json>();
    // The distinct id at the moment of the snapshot, the one the identity flags of the shared part
    // belong to: an event that names no user of its own is sent under it. Empty without a storage
    // manager.
    std::string distinctId;
    // The session of a "$snapshot" event; the other events carry theirs in the shared part.
    std::optional<std::string> sessionId;
    bool appendSharedProps = true;
    std::optional<std::string> lastScreenName;
    // About what all this adds to the event's properties as JSON (see approximateJsonBytes), the
    // shared part measured once per merge rather than per event.
    size_t approximateBytes = 0;
};

// Whether the snapshot holds its own copy of the shared part, made now (ahead of need when it can
// be), or only the shared map, leaving the copy to whoever puts the properties together.
enum class SharedPartCopy { now, later };

// `properties` are the event's own (sanitised or not: only what sanitising keeps counts).
// `appendSharedProps` is false only for "$snapshot" events. Unless the sources say read-only, the
// session is read at `timestamp` (now when absent) in the mode that may start or rotate it, so
// every event counts as session activity.
EventPropertySnapshot snapshotEventProperties(const EventPropertySources& sources,
                                              const nlohmann::json& properties, bool appendSharedProps,
                                              std::optional<std::chrono::system_clock::time_point> timestamp,
                                              SharedPartCopy copy = SharedPartCopy::now);

// The property map of one event from its snapshot and its own sanitised object (moved into the
// result).
nlohmann::json assembleEventProperties(EventPropertySnapshot snapshot, const std::string& distinctId,
                                       nlohmann::json properties, const PersonPropertyUpdates& person = {});

// The distinct id an event is sent under: the one its caller gave, else the snapshot's (moved out).
std::string distinctIdFor(std::optional<std::string> given, EventPropertySnapshot& snapshot);

// An event's distinct id and the properties assembled for it.
struct EventIdentityAndProperties {
    std::string distinctId;
    nlohmann::json properties;
};

// Both steps at once, for the user `distinctId` names, or the one at the snapshot when none does.
EventIdentityAndProperties buildEventProperties(
    const EventPropertySources& sources, std::optional<std::string> distinctId, nlohmann::json properties,
    bool appendSharedProps, std::optional<std::chrono::system_clock::time_point> timestamp,
    const PersonPropertyUpdates& person = {});

}  // namespace didedor
