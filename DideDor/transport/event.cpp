/*
 * Turns an event into its JSON object and back, and maps the SDK's own event names to their texts.
 * Reading accepts more shapes than writing produces: fromJSON() also takes a distinct id from
 * inside the properties, a "$set" that stands beside them and a UUID under "message_id", and
 * toJSON() then writes the event in its one fixed shape.
 */
#include "DideDor/transport/event.h"

#include <array>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

namespace {

// Indexed by CoreEventName, so the order must follow the enum: a name inserted in one place only
// would shift those after it in both lookups.
constexpr std::array<std::string_view, 10> kCoreEventNames = {
    "$snapshot",    "$screen",   "$set",           "survey dismissed", "survey sent",
    "survey shown", "$identify", "$groupidentify", "$create_alias",    "$feature_flag_called"};

}  // namespace

DideDorEvent::DideDorEvent(std::string event, std::string distinctId, nlohmann::json properties,
                           DideDorDate timestamp, DideDorUuid uuid, std::optional<std::string> apiKey)
    : event(std::move(event)),
      distinctId(std::move(distinctId)),
      properties(std::move(properties)),
      timestamp(timestamp),
      uuid(uuid),
      apiKey(std::move(apiKey)) {}

nlohmann::json DideDorEvent::toJSON() const {
    nlohmann::json json = {
        {"event", event},           {"distinct_id", distinctId},
        {"properties", properties}, {"timestamp", toISO8601String(timestamp)},
        {"uuid", uuid.toString()},
    };
    if (apiKey) {
        json["api_key"] = *apiKey;
    }
    return json;
}

std::optional<DideDorEvent> DideDorEvent::fromJSON(const nlohmann::json& json, DideDorDate now) {
    if (!json.is_object() || json.empty()) {
        return std::nullopt;
    }
    const std::string* name = textMemberIn(json, "event");
    if (name == nullptr) {
        return std::nullopt;
    }
    DideDorDate timestamp = now;
    if (const std::string* text = textMemberIn(json, "timestamp")) {
        timestamp = toISO8601Date(*text).value_or(now);
    }
    nlohmann::json properties = nlohmann::json::object();
    if (const auto found = json.find("properties"); found != json.end() && found->is_object()) {
        properties = *found;
    }
    // A "$set" beside the properties replaces one inside them, and toJSON() later writes it there.
    if (const auto set = json.find("$set"); set != json.end() && set->is_object()) {
        properties["$set"] = *set;
    }
    const std::string* distinctId = textMemberIn(json, "distinct_id");
    if (distinctId == nullptr) {
        distinctId = textMemberIn(properties, "distinct_id");
    }
    if (distinctId == nullptr) {
        return std::nullopt;
    }
    const std::string* uuidText = textMemberIn(json, "uuid");
    // "message_id" counts only when "uuid" yields no text; a "uuid" that is text but does not
    // parse leads to a new UUID instead.
    if (uuidText == nullptr) {
        uuidText = textMemberIn(json, "message_id");
    }
    std::optional<DideDorUuid> uuid;
    if (uuidText != nullptr) {
        uuid = DideDorUuid::parse(*uuidText);
    }
    std::optional<std::string> apiKey;
    if (const std::string* key = textMemberIn(json, "api_key")) {
        apiKey = *key;
    }
    return DideDorEvent(*name, *distinctId, std::move(properties), timestamp,
                        uuid ? *uuid : TimeBasedEpochGenerator::shared().v7(), std::move(apiKey));
}

std::string_view rawValue(CoreEventName name) {
    return kCoreEventNames[static_cast<size_t>(name)];
}

std::optional<CoreEventName> coreEventNameFromRaw(std::string_view raw) {
    // The position found is the enumerator's value: "$set" stands at index 2, which is
    // CoreEventName::set.
    for (size_t index = 0; index < kCoreEventNames.size(); ++index) {
        if (kCoreEventNames[index] == raw) {
            return static_cast<CoreEventName>(index);
        }
    }
    return std::nullopt;
}

}  // namespace didedor
