#include "services/AnalyticsPrivacyFilter.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string_view>

namespace tavlen {
namespace {

constexpr std::array<std::string_view, 12> kAllowedEvents = {
    "$identify",
    "app_opened",
    "onboarding_started",
    "accessibility_permission_requested",
    "accessibility_permission_granted",
    "accessibility_permission_denied",
    "rewrite_started",
    "first_rewrite_completed",
    "rewrite_completed",
    "rewrite_failed",
    "prompt_improvement_used",
    "upgrade_viewed",
};

constexpr std::array<std::string_view, 5> kRewriteEvents = {
    "rewrite_started", "first_rewrite_completed", "rewrite_completed",
    "rewrite_failed",  "prompt_improvement_used",
};

constexpr std::array<std::string_view, 5> kRewriteProperties = {
    "rewrite_mode", "success_or_failure", "response_time", "app_version", "character_count_bucket",
};

template <std::size_t Size>
bool contains(const std::array<std::string_view, Size>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isAllowedAnalyticsEvent(std::string_view name) {
    return contains(kAllowedEvents, name);
}

bool isRewriteAnalyticsEvent(std::string_view name) {
    return contains(kRewriteEvents, name);
}

bool isKeptRewriteProperty(std::string_view key) {
    return key.starts_with('$') || contains(kRewriteProperties, key);
}

// Erases the properties in [from, to) that a rewrite event may not carry.
void eraseUnkept(nlohmann::json::object_t& properties, nlohmann::json::object_t::iterator from,
                 nlohmann::json::object_t::iterator to) {
    while (from != to) {
        from = isKeptRewriteProperty(from->first) ? std::next(from) : properties.erase(from);
    }
}

// Trimmed in place, so the filter allocates nothing on the capturing thread, where it runs for
// every event. The SDK's own keys, most of an event's and all of them kept, sort together from "$"
// up to "%": only the keys on either side of them are looked at, as walking the whole map costs a
// cache miss a key on that thread.
void trimRewriteProperties(nlohmann::json::object_t& properties) {
    eraseUnkept(properties, properties.begin(), properties.lower_bound("$"));
    eraseUnkept(properties, properties.lower_bound("%"), properties.end());
}

}  // namespace

std::optional<didedor::DideDorEvent> privacyFiltered(didedor::DideDorEvent event) {
    if (!isAllowedAnalyticsEvent(event.event)) {
        return std::nullopt;
    }
    if (isRewriteAnalyticsEvent(event.event)) {
        if (event.properties.is_object()) {
            trimRewriteProperties(event.properties.get_ref<nlohmann::json::object_t&>());
        } else {
            event.properties = nlohmann::json::object();
        }
    }
    return event;
}

}  // namespace tavlen
