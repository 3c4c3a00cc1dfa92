/*
 * Turns property dictionaries into JSON that can be written out, and reads JSON objects back from
 * bytes. Both toJSONString overloads send their input through the matching sanitizeDictionary and
 * then through serialise. The sanitiser judges a top-level entry as a unit: one bad value deep
 * inside costs the whole entry. The copying overload for JSON objects hands its copy to the
 * in-place one, so the filtering rule is written once.
 */
#include "DideDor/transport/json_utils.h"

#include <cmath>
#include <vector>

#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {

namespace {

// The key may itself be the reason for the drop, so it can hold invalid UTF-8 here; it goes
// through excerptForLog rather than straight into the line.
void logDropped(const std::string& key) {
    debugLog("property: " + excerptForLog(key, kKeyBytesInLog) + " isn't serializable, dropping the item");
}

// dump() throws on text that is not UTF-8. The sanitiser should have dropped such entries already;
// the catch keeps an exception from reaching the caller and turns it into no text.
std::optional<std::string> serialise(const std::optional<nlohmann::json>& sanitised) {
    if (!sanitised) {
        return std::nullopt;
    }
    try {
        return sanitised->dump();
    } catch (const nlohmann::json::exception& error) {
        debugLog(std::string("Failed to serialize dictionary to JSON: ") + error.what());
        return std::nullopt;
    }
}

// Quotes, separators, a number or a literal, in approximateJsonBytes.
constexpr size_t kBytesPerValue = 8;

// The bytes of a container's members, leaving the containers among them to `nested`; a flat
// container is counted without allocating.
size_t memberBytes(const nlohmann::json& container, std::vector<const nlohmann::json*>& nested) {
    size_t bytes = 0;
    const auto count = [&](const nlohmann::json& member) {
        bytes += kBytesPerValue;
        if (member.is_string()) {
            bytes += member.get_ref<const std::string&>().size();
        } else if (member.is_structured()) {
            // Only the pointer is kept, so the value being measured must stay unchanged until the
            // count is done.
            nested.push_back(&member);
        }
    };
    if (container.is_object()) {
        for (const auto& [key, member] : container.get_ref<const nlohmann::json::object_t&>()) {
            bytes += key.size();
            count(member);
        }
    } else {
        for (const nlohmann::json& member : container) {
            count(member);
        }
    }
    return bytes;
}

// Whether the host's value can be sent and stored as it is. The depth comes first: it bounds the
// recursion of the check that follows.
bool isKeptValue(const nlohmann::json& value, size_t maxDepth = kMaxPropertyDepth) {
    return !nestsDeeperThan(value, maxDepth) && isValidJSONValue(value);
}

}  // namespace

bool isValidJSONValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_float:
            // JSON has no NaN or infinity, and dump() would silently write null in their place.
            return std::isfinite(value.get<double>());
        case nlohmann::json::value_t::string:
            return isValidUtf8(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            for (const auto& element : value) {
                if (!isValidJSONValue(element)) {
                    return false;
                }
            }
            return true;
        case nlohmann::json::value_t::object:
            for (const auto& [key, element] : value.items()) {
                if (!isValidUtf8(key) || !isValidJSONValue(element)) {
                    return false;
                }
            }
            return true;
        // The library's mark for a failed parse, which has no JSON form.
        case nlohmann::json::value_t::discarded:
            return false;
        default:
            return true;
    }
}

std::optional<nlohmann::json> sanitizeDictionary(const std::optional<DideDorProperties>& properties) {
    if (!properties || properties->empty()) {
        return std::nullopt;
    }
    // Starting from an object rather than null means that a dictionary whose entries are all
    // dropped gives {}, not nothing: {"a": NaN} comes out as {}.
    nlohmann::json result = nlohmann::json::object();
    for (const auto& [key, value] : *properties) {
        if (!isValidUtf8(key)) {
            logDropped(key);
        } else if (const auto* json = std::get_if<nlohmann::json>(&value)) {
            if (isKeptValue(*json)) {
                result[key] = *json;
            } else {
                logDropped(key);
            }
        } else if (const auto* url = std::get_if<DideDorUrl>(&value)) {
            result[key] = url->absoluteString;
        } else {
            // The two branches above ruled out the variant's other alternatives, so std::get
            // cannot throw here.
            result[key] = toISO8601SecondsString(std::get<DideDorDate>(value));
        }
    }
    return result;
}

std::optional<nlohmann::json> sanitizeDictionary(const nlohmann::json& object) {
    if (!object.is_object() || object.empty()) {
        return std::nullopt;
    }
    // The copy is a temporary, which selects the in-place overload below. Parentheses matter:
    // braces could wrap the object in a one-element array.
    return sanitizeDictionary(nlohmann::json(object));
}

// Filters the caller's own object. An object that is empty, or a value that is not an object,
// gives nothing and is left untouched; otherwise the object is moved out, even if no entry
// survived.
std::optional<nlohmann::json> sanitizeDictionary(nlohmann::json&& object, size_t maxDepth) {
    if (!object.is_object() || object.empty()) {
        return std::nullopt;
    }
    std::erase_if(object.get_ref<nlohmann::json::object_t&>(), [maxDepth](const auto& entry) {
        const bool kept = isValidUtf8(entry.first) && isKeptValue(entry.second, maxDepth);
        if (!kept) {
            // Logged inside the predicate, while the entry still exists.
            logDropped(entry.first);
        }
        return !kept;
    });
    return std::move(object);
}

nlohmann::json sanitizedObject(nlohmann::json object) {
    std::optional<nlohmann::json> sanitized = sanitizeDictionary(std::move(object));
    return sanitized ? std::move(*sanitized) : nlohmann::json::object();
}

// Walks the value with a worklist instead of recursion, so deep nesting cannot exhaust the stack.
// For {"a":"xyz","b":[1]} it counts 8 for the outer object, 1+8+3 for a, 1+8 for b, then 8 for the
// 1 inside the array: 37.
size_t approximateJsonBytes(const nlohmann::json& value) {
    if (!value.is_structured()) {
        return kBytesPerValue + (value.is_string() ? value.get_ref<const std::string&>().size() : 0);
    }
    std::vector<const nlohmann::json*> nested;
    size_t bytes = kBytesPerValue + memberBytes(value, nested);
    while (!nested.empty()) {
        const nlohmann::json* container = nested.back();
        // Popped before the next call, which pushes this container's own nested ones onto the same
        // vector.
        nested.pop_back();
        bytes += memberBytes(*container, nested);
    }
    return bytes;
}

std::optional<std::string> toJSONString(const std::optional<DideDorProperties>& properties) {
    return serialise(sanitizeDictionary(properties));
}

std::optional<std::string> toJSONString(const nlohmann::json& object) {
    return serialise(sanitizeDictionary(object));
}

std::optional<nlohmann::json> dictionaryFromJSONData(std::string_view bytes, const JsonLimits& limits) {
    ParsedJson parsed = parseJsonWithin(bytes, limits);
    if (!parsed.value || !parsed.value->is_object()) {
        return std::nullopt;
    }
    return std::move(parsed.value);
}

std::optional<std::string> textMember(const nlohmann::json& dictionary, const char* key) {
    if (const std::string* text = textMemberIn(dictionary, key)) {
        return *text;
    }
    return std::nullopt;
}

// The pointer leads into the dictionary, so it holds only while that member is neither changed nor
// destroyed. find() on a value that is not an object gives end(), so such a value yields null
// rather than an exception.
const std::string* textMemberIn(const nlohmann::json& dictionary, const char* key) {
    const auto member = dictionary.find(key);
    return member != dictionary.end() && member->is_string() ? member->get_ptr<const std::string*>()
                                                             : nullptr;
}

}  // namespace didedor
