// The property map of one event: the SDK's own values go in first and the caller's properties
// only add keys that are not there yet, except the feature-flag keys, which the caller may set.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace didedor {

class DideDorContext;
class DideDorSessionManager;
class DideDorStorage;
class DideDorStorageManager;

// Where the SDK's values come from; a null source contributes nothing.
struct EventPropertySources {
    DideDorContext* context = nullptr;
    DideDorStorage* storage = nullptr;
    DideDorStorageManager* storageManager = nullptr;
    DideDorSessionManager* sessionManager = nullptr;
    bool processPersonProfile = false;
};

// The person properties an event sets ("$set") and sets once ("$set_once"), sanitised.
struct PersonPropertyUpdates {
    std::optional<nlohmann::json> set;
    std::optional<nlohmann::json> setOnce;
};

// `properties` is the caller's sanitised object; `appendSharedProps` is false only for
// "$snapshot" events. The session is read at `timestamp` (now when absent) in the mode that
// may start or rotate it, so every event counts as session activity.
nlohmann::json buildEventProperties(const EventPropertySources& sources, const std::string& distinctId,
                                    const nlohmann::json& properties, bool appendSharedProps,
                                    std::optional<std::chrono::system_clock::time_point> timestamp,
                                    const PersonPropertyUpdates& person = {});

}  // namespace didedor
