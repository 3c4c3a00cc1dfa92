/*
 * Encodes a batch of log records as the JSON form of an OpenTelemetry logs request.
 * encodeLogsPayload wraps the records in one scope inside one resource; encodeLogRecord builds
 * each record, merging the SDK's facts with the record's own attributes before typing them.
 * encodeAnyValue and encodeKeyValueList call each other, so nested arrays and objects are typed to
 * their full depth. buildLogsResourceAttributes prepares a plain object, which gets its typed form
 * later, in encodeLogsPayload.
 */
#include "DideDor/logs/logs_payload.h"

#include <cmath>
#include <string>

#include "DideDor/platform/system_info.h"
#include "DideDor/transport/config.h"

namespace didedor {
namespace {

constexpr char kScopeName[] = "didedor-ios";
constexpr char kOsName[] = "Linux";

// OpenTelemetry gives each severity a band of four numbers, and this picks the first of the band:
// raw value 0 gives 1, raw value 2 gives 9.
int severityNumber(DideDorLogSeverity severity) {
    return static_cast<int>(severity) * 4 + 1;
}

// JSON has no literal for NaN or the infinities, and the library would write them as null, so they
// travel as text.
nlohmann::json encodeDouble(double value) {
    if (std::isnan(value)) {
        return {{"stringValue", "NaN"}};
    }
    if (std::isinf(value)) {
        return {{"stringValue", value > 0 ? "Infinity" : "-Infinity"}};
    }
    return {{"doubleValue", value}};
}

// The SDK's facts about the record, later keys replacing earlier ones; the record's own
// attributes win over all of them.
nlohmann::json mergedAttributes(const DideDorLogRecord& record) {
    nlohmann::json merged = nlohmann::json::object();
    const auto setWhenPresent = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            merged[key] = *value;
        }
    };
    setWhenPresent("didedorDistinctId", record.distinctId);
    setWhenPresent("sessionId", record.sessionId);
    setWhenPresent("screen.name", record.screenName);
    setWhenPresent("app.state", record.appState);
    if (!record.featureFlagKeys.empty()) {
        merged["feature_flags"] = record.featureFlagKeys;
    }
    // The check is needed because update throws on a non-object. It replaces whole top-level
    // values without merging nested objects. A null attribute replaces the SDK's value too, and
    // encodeKeyValueList then drops the key, so {"screen.name": null} removes the screen name.
    if (record.attributes.is_object()) {
        merged.update(record.attributes);
    }
    return merged;
}

}  // namespace

std::optional<nlohmann::json> encodeAnyValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            return nlohmann::json{{"stringValue", value}};
        case nlohmann::json::value_t::boolean:
            return nlohmann::json{{"boolValue", value}};
        // 64-bit integers go out as decimal text, as in protobuf's JSON mapping, so a reader that
        // holds numbers as doubles loses no digits: 9007199254740993 stays exact.
        case nlohmann::json::value_t::number_integer:
            return nlohmann::json{{"intValue", std::to_string(value.get<int64_t>())}};
        // Kept apart from the signed case because values above the int64_t maximum would not
        // survive get<int64_t>().
        case nlohmann::json::value_t::number_unsigned:
            return nlohmann::json{{"intValue", std::to_string(value.get<uint64_t>())}};
        case nlohmann::json::value_t::number_float:
            return encodeDouble(value.get<double>());
        case nlohmann::json::value_t::array: {
            nlohmann::json values = nlohmann::json::array();
            for (const nlohmann::json& element : value) {
                // An element without an encoding is skipped and later ones move up: [1, null, 2]
                // becomes two values.
                if (std::optional<nlohmann::json> encoded = encodeAnyValue(element)) {
                    values.push_back(std::move(*encoded));
                }
            }
            return nlohmann::json{{"arrayValue", {{"values", std::move(values)}}}};
        }
        case nlohmann::json::value_t::object:
            return nlohmann::json{{"kvlistValue", {{"values", encodeKeyValueList(value)}}}};
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
        case nlohmann::json::value_t::null:
            break;
    }
    return std::nullopt;
}

nlohmann::json encodeKeyValueList(const nlohmann::json& dictionary) {
    // The object keeps its members sorted by key, which is the order the list needs.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [key, member] : dictionary.items()) {
        if (std::optional<nlohmann::json> encoded = encodeAnyValue(member)) {
            list.push_back({{"key", key}, {"value", std::move(*encoded)}});
        }
    }
    return list;
}

nlohmann::json encodeLogRecord(const DideDorLogRecord& record) {
    nlohmann::json encoded = {{"timeUnixNano", record.timeUnixNano},
                              {"observedTimeUnixNano", record.observedTimeUnixNano},
                              {"severityNumber", severityNumber(record.level)},
                              {"severityText", name(record.level)},
                              {"body", {{"stringValue", record.body}}}};
    // The test is on the merged object, before encoding, so a lone null attribute still yields the
    // key, with an empty list.
    if (const nlohmann::json attributes = mergedAttributes(record); !attributes.empty()) {
        encoded["attributes"] = encodeKeyValueList(attributes);
    }
    if (record.traceId) {
        encoded["traceId"] = *record.traceId;
    }
    if (record.spanId) {
        encoded["spanId"] = *record.spanId;
    }
    if (record.traceFlags) {
        encoded["flags"] = static_cast<uint32_t>(*record.traceFlags);
    }
    return encoded;
}

nlohmann::json encodeLogsPayload(const std::vector<DideDorLogRecord>& records, const nlohmann::json& resource,
                                 std::string_view sdkVersion) {
    nlohmann::json logRecords = nlohmann::json::array();
    for (const DideDorLogRecord& record : records) {
        logRecords.push_back(encodeLogRecord(record));
    }
    nlohmann::json scopeLogs = {{"scope", {{"name", kScopeName}, {"version", std::string(sdkVersion)}}},
                                {"logRecords", std::move(logRecords)}};
    nlohmann::json resourceLogs = {{"resource", {{"attributes", encodeKeyValueList(resource)}}},
                                   {"scopeLogs", nlohmann::json::array({std::move(scopeLogs)})}};
    return {{"resourceLogs", nlohmann::json::array({std::move(resourceLogs)})}};
}

nlohmann::json buildLogsResourceAttributes(const DideDorLogsConfig& config) {
    // Order decides who wins: the host's attributes go in first and the assignments below
    // overwrite equal keys. service.name is set even when empty, while an empty version or
    // environment leaves the host's own entry in place.
    nlohmann::json attributes =
        config.resourceAttributes.is_object() ? config.resourceAttributes : nlohmann::json::object();
    attributes["service.name"] = config.serviceName;
    if (!config.serviceVersion.empty()) {
        attributes["service.version"] = config.serviceVersion;
    }
    if (!config.environment.empty()) {
        attributes["deployment.environment"] = config.environment;
    }
    attributes["telemetry.sdk.name"] = std::string(kLibraryName);
    attributes["telemetry.sdk.version"] = std::string(kLibraryVersion);
    attributes["os.name"] = kOsName;
    attributes["os.version"] = getOSVersionString();
    return attributes;
}

}  // namespace didedor
