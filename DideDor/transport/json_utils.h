// Making property dictionaries safe to serialise, and reading JSON answer bodies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/bounded_json.h"

namespace didedor {

struct DideDorUrl {
    std::string absoluteString;
};

// A property as the host hands it over: a JSON value, a date or a URL.
using DideDorPropertyValue = std::variant<nlohmann::json, DideDorDate, DideDorUrl>;
using DideDorProperties = std::map<std::string, DideDorPropertyValue>;

// False for non-finite numbers and for texts (keys included) that are not valid UTF-8, anywhere
// inside the value.
bool isValidJSONValue(const nlohmann::json& value);

// Nothing for an absent or empty dictionary. Dates become ISO 8601 texts without milliseconds,
// URLs their absolute text; entries JSON cannot carry, and entries nested deeper than
// kMaxPropertyDepth, which could not be read back once stored, are dropped whole (containers are
// not entered), each with a debug line.
std::optional<nlohmann::json> sanitizeDictionary(const std::optional<DideDorProperties>& properties);
std::optional<nlohmann::json> sanitizeDictionary(const nlohmann::json& object);
// The same in place, for a caller that is done with the object: what stays is not copied. A caller
// that stores the dictionary further down than an event's properties lowers `maxDepth`.
std::optional<nlohmann::json> sanitizeDictionary(nlohmann::json&& object,
                                                 size_t maxDepth = kMaxPropertyDepth);
// The sanitised dictionary, or an empty object when there is none.
nlohmann::json sanitizedObject(nlohmann::json object);

// About how many bytes the value takes as JSON text, without writing it: its texts and keys as
// they are and a few bytes for every other value, counted without recursion. What a queue holds
// waiting for its worker is measured with it.
size_t approximateJsonBytes(const nlohmann::json& value);

// The JSON bytes of the sanitised dictionary (keys sorted), or nothing.
std::optional<std::string> toJSONString(const std::optional<DideDorProperties>& properties);
std::optional<std::string> toJSONString(const nlohmann::json& object);

// The top-level JSON object of the bytes; nothing for invalid JSON, any other top-level value, or
// bytes beyond the limits (see bounded_json.h).
std::optional<nlohmann::json> dictionaryFromJSONData(std::string_view bytes,
                                                     const JsonLimits& limits = kStoredJsonLimits);

// The dictionary's text under `key`; nothing when it is absent or not a text.
std::optional<std::string> textMember(const nlohmann::json& dictionary, const char* key);
// The same text read in place, for readers that copy only what they keep; null when it is absent
// or not a text.
const std::string* textMemberIn(const nlohmann::json& dictionary, const char* key);

}  // namespace didedor
