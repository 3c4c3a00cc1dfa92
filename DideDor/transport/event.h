// The analytics event record and its JSON form, the form stored in queue files and sent in
// batches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DideDor/core/uuid.h"
#include "DideDor/transport/api_dates.h"

namespace didedor {

struct DideDorEvent {
    DideDorEvent(std::string event, std::string distinctId, nlohmann::json properties, DideDorDate timestamp,
                 DideDorUuid uuid, std::optional<std::string> apiKey = std::nullopt);

    std::string event;
    std::string distinctId;
    nlohmann::json properties;  // an object
    DideDorDate timestamp;
    DideDorUuid uuid;
    std::optional<std::string> apiKey;

    nlohmann::json toJSON() const;
    // Nothing without an event name or a distinct id; other fields fall back to now, empty
    // properties, a new time-ordered UUID and no key.
    static std::optional<DideDorEvent> fromJSON(const nlohmann::json& json,
                                                DideDorDate now = std::chrono::system_clock::now());
};

// The event names the SDK itself emits.
enum class CoreEventName {
    snapshot,
    screen,
    set,
    surveyDismissed,
    surveySent,
    surveyShown,
    identify,
    groupIdentify,
    createAlias,
    featureFlagCalled,
};

std::string_view rawValue(CoreEventName name);
// Exact, case-sensitive match.
std::optional<CoreEventName> coreEventNameFromRaw(std::string_view raw);

}  // namespace didedor
