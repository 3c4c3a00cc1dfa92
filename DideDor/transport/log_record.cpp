/*
 * Converts log records to a JSON dictionary and back. Writing repairs broken text first, so that a
 * record in a strange encoding is kept, and then sanitises the attributes. Reading is lenient:
 * only a text body is required, and other members fall back or stay unset when they are absent or
 * of the wrong type. A severity is stored by name, and its number is that name's position in
 * kSeverityNames.
 */
#include "DideDor/transport/log_record.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "DideDor/core/utilities.h"
#include "DideDor/errors/report_text.h"
#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

namespace {

// The order must match the values of DideDorLogSeverity, because the code casts between index and
// enum both ways: "warn" is 3. The names must stay lower case, or logSeverityFromName would not
// find them.
constexpr std::array<std::string_view, 6> kSeverityNames = {"trace", "debug", "info",
                                                            "warn",  "error", "fatal"};

// The value with every key and text that is not valid UTF-8 repaired, so that a log line in
// another encoding is still stored and sent rather than dropped by the sanitiser.
nlohmann::json repairedTexts(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            return repairedUtf8(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            nlohmann::json repaired = nlohmann::json::array();
            for (const nlohmann::json& element : value) {
                repaired.push_back(repairedTexts(element));
            }
            return repaired;
        }
        case nlohmann::json::value_t::object: {
            nlohmann::json repaired = nlohmann::json::object();
            for (const auto& [key, member] : value.items()) {
                // Two keys that become equal once repaired end up as one member, holding the later
                // value.
                repaired[repairedUtf8(key)] = repairedTexts(member);
            }
            return repaired;
        }
        default:
            // Numbers pass unchanged, non-finite ones included; for attributes, sanitizeDictionary
            // deals with those afterwards.
            return value;
    }
}

// A stored number as trace flags. A fraction is cut off; a number no 64-bit integer can hold
// (a damaged file) is no trace flags rather than a conversion without a defined result.
std::optional<int64_t> traceFlagsFrom(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    if (!value.is_number_float()) {
        return std::nullopt;
    }
    const double number = value.get<double>();
    constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63
    // The bounds differ on purpose: 2^63 is one more than the largest int64_t and is refused,
    // while -2^63 is exactly the smallest and is accepted.
    if (!std::isfinite(number) || number >= kInt64Bound || number < -kInt64Bound) {
        return std::nullopt;
    }
    // The cast cuts toward zero, so 1.9 gives 1 and -1.9 gives -1.
    return static_cast<int64_t>(number);
}

}  // namespace

// Accepts 0 to 5; -1 and 6 give nothing. The check comes before the cast, so that no severity
// without a name is made.
std::optional<DideDorLogSeverity> logSeverityFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kSeverityNames.size())) {
        return std::nullopt;
    }
    return static_cast<DideDorLogSeverity>(raw);
}

std::string_view name(DideDorLogSeverity severity) {
    // at() throws for a value outside the table instead of reading past its end.
    return kSeverityNames.at(static_cast<size_t>(severity));
}

std::optional<DideDorLogSeverity> logSeverityFromName(std::string_view text) {
    std::string lowered = trimmedOfWhitespace(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char. " WARN " is trimmed and lowered to "warn", found at
    // index 3.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    const auto found = std::find(kSeverityNames.begin(), kSeverityNames.end(), lowered);
    if (found == kSeverityNames.end()) {
        return std::nullopt;
    }
    return static_cast<DideDorLogSeverity>(found - kSeverityNames.begin());
}

nlohmann::json DideDorLogRecord::toDictionary() const {
    nlohmann::json dictionary = {{"body", repairedUtf8(body)},
                                 {"level", std::string(name(level))},
                                 {"timeUnixNano", repairedUtf8(timeUnixNano)},
                                 {"observedTimeUnixNano", repairedUtf8(observedTimeUnixNano)},
                                 {"featureFlagKeys", repairedTexts(featureFlagKeys)}};
    if (attributes.is_object() && !attributes.empty()) {
        // Repair has to come first: the sanitiser would drop an attribute for a single broken
        // byte. If it drops them all for other reasons, an empty object is written.
        dictionary["attributes"] =
            sanitizeDictionary(repairedTexts(attributes)).value_or(nlohmann::json::object());
    }
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"traceId", &traceId},     {"spanId", &spanId},         {"distinctId", &distinctId},
        {"sessionId", &sessionId}, {"screenName", &screenName}, {"appState", &appState},
    };
    for (const auto& [key, value] : texts) {
        // An unset text gets no member at all, rather than null, and reads back as unset.
        if (*value) {
            dictionary[key] = repairedUtf8(**value);
        }
    }
    if (traceFlags) {
        dictionary["traceFlags"] = *traceFlags;
    }
    return dictionary;
}

std::optional<DideDorLogRecord> DideDorLogRecord::fromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return std::nullopt;
    }
    const std::optional<std::string> body = textMember(dictionary, "body");
    if (!body) {
        return std::nullopt;
    }
    DideDorLogRecord record;
    record.body = *body;
    if (const auto level = textMember(dictionary, "level")) {
        // An unknown name becomes info; with no level text at all, the record keeps its default.
        record.level = logSeverityFromName(*level).value_or(DideDorLogSeverity::info);
    }
    if (const auto attributes = dictionary.find("attributes");
        attributes != dictionary.end() && attributes->is_object()) {
        record.attributes = *attributes;
    }
    record.timeUnixNano = textMember(dictionary, "timeUnixNano").value_or(nowUnixNanoString());
    // Falls back to the time set just above, so the two lines must keep this order.
    record.observedTimeUnixNano =
        textMember(dictionary, "observedTimeUnixNano").value_or(record.timeUnixNano);
    // The list is taken whole or not at all: one element that is not a string leaves the default,
    // where converting it would throw.
    if (const auto keys = dictionary.find("featureFlagKeys");
        keys != dictionary.end() && keys->is_array() &&
        std::all_of(keys->begin(), keys->end(), [](const auto& key) { return key.is_string(); })) {
        record.featureFlagKeys = keys->get<std::vector<std::string>>();
    }
    record.traceId = textMember(dictionary, "traceId");
    record.spanId = textMember(dictionary, "spanId");
    record.distinctId = textMember(dictionary, "distinctId");
    record.sessionId = textMember(dictionary, "sessionId");
    record.screenName = textMember(dictionary, "screenName");
    record.appState = textMember(dictionary, "appState");
    if (const auto flags = dictionary.find("traceFlags"); flags != dictionary.end()) {
        // A stored value that is not a number leaves the flags unset without rejecting the record.
        record.traceFlags = traceFlagsFrom(*flags);
    }
    return record;
}

}  // namespace didedor
