#include "services/AnalyticsPrivacyFilter.h"

#include <algorithm>
#include <array>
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

}  // namespace

std::optional<didedor::DideDorEvent> privacyFiltered(didedor::DideDorEvent event) {
    if (!isAllowedAnalyticsEvent(event.event)) {
        return std::nullopt;
    }
    if (isRewriteAnalyticsEvent(event.event)) {
        // Trimmed in place: the SDK's properties and the five known ones stay where they are, so
        // the filter allocates nothing on the capturing thread, where it runs for every event.
        if (event.properties.is_object()) {
            std::erase_if(event.properties.get_ref<nlohmann::json::object_t&>(),
                          [](const auto& property) { return !isKeptRewriteProperty(property.first); });
        } else {
            event.properties = nlohmann::json::object();
        }
    }
    return event;
}

}  // namespace tavlen
