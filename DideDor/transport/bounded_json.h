// Reading JSON that comes from outside the process (service answers, files an older version may
// have written) without trusting its shape. The JSON library reads any depth, but copying,
// comparing and writing a value recurse once per level, so a deeply nested answer would overflow
// the stack long after it was read. The bytes are measured and their nesting counted, without
// recursion, before anything parses them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DideDor/platform/files.h"

namespace didedor {

struct JsonLimits {
    size_t maxBytes;
    // Containers open at once: {} is 1, {"a":[]} is 2.
    size_t maxDepth;
};

// The service's answers (remote configuration, flags, the payload texts they carry, the bodies of
// refusals): a real one is a few kilobytes and a handful of levels deep.
inline constexpr JsonLimits kAnswerJsonLimits{size_t{4} << 20, 64};
// The SDK's own files and records, written by this or an earlier version.
inline constexpr JsonLimits kStoredJsonLimits{kMaxReadBytes, 256};

// The deepest a property value of the host may nest and still be read back from what the SDK
// stores: an event's record holds it at most three containers down (the record, its properties,
// "$set"), and a stored record is read within kStoredJsonLimits.
inline constexpr size_t kMaxPropertyDepth = kStoredJsonLimits.maxDepth - 3;

// Whether the value opens more than `maxDepth` containers at once ({} opens 1), counted without
// recursion, as a value from the host may nest deeper than the stack could follow.
bool nestsDeeperThan(const nlohmann::json& value, size_t maxDepth);

// Why the bytes break the limits, or nothing when they keep them. Only brackets outside strings
// count, so the text of a value never looks like nesting; bytes that are not JSON at all pass and
// are left to the parser.
std::optional<std::string> jsonLimitBreach(std::string_view bytes, const JsonLimits& limits);

// The most entries each object named in `members` of the top-level object may hold:
// {"a":{"x":1,"y":2}} holds two in "a". A hostile answer can pack a few hundred thousand entries
// into the byte limit, and each costs far more parsed than as bytes.
struct MemberEntryLimit {
    std::span<const std::string_view> members;
    size_t maxEntries = 0;
};

// The parsed value, or why there is none (not JSON, or beyond the limits). Reading stops at the
// first entry beyond `entries`, so the rest of such an answer costs nothing.
struct ParsedJson {
    std::optional<nlohmann::json> value;
    std::string error;
};
ParsedJson parseJsonWithin(std::string_view bytes, const JsonLimits& limits,
                           const MemberEntryLimit& entries = {});

}  // namespace didedor
