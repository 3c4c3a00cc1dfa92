// What the flags put into every event: "$feature/<key>" for each flag and "$active_feature_flags",
// and the bounds that keep them small. A flag's value is what the service evaluates it to, true,
// false or a variant's name; anything else, or a key or variant longer than the bound, is left
// out. An answer with more flags than the bound is refused whole, as soon as it is read that far,
// since keeping an arbitrary part of it would be no better.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DideDor/transport/bounded_json.h"

namespace didedor {

inline constexpr size_t kMaxFeatureFlags = 1000;
inline constexpr size_t kMaxFlagTextBytes = 256;

// A flags answer's flag values, payloads and per-flag details: at most kMaxFeatureFlags of each.
inline constexpr std::string_view kPerFlagMembers[] = {"featureFlags", "featureFlagPayloads", "flags"};
inline constexpr MemberEntryLimit kFlagsAnswerEntryLimit{kPerFlagMembers, kMaxFeatureFlags};

// The values events may carry, from a flags answer or a stored copy: those of another type or
// beyond the text bound are dropped with a debug line naming them. Nothing for more than
// kMaxFeatureFlags flags, or for anything but an object.
std::optional<nlohmann::json> sendableFlagValues(const nlohmann::json& values);

// The event properties of the flag values; a flag is active unless it is false.
std::shared_ptr<const nlohmann::json> makeFeatureFlagProperties(const std::optional<nlohmann::json>& values);

}  // namespace didedor
