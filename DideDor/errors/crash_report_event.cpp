/*
 * Builds one event from a crash report by layering two sources. The custom data stored in the
 * report supplies the base properties, the steps and the distinct id;
 * crashReportExceptionProperties supplies the description of the crash, which is written over the
 * base. The ignore list is applied to the merged result, so a skipped report costs the merge but
 * yields no event. Custom data of the wrong shape is passed over field by field and doesn't stop
 * the event.
 */
#include "DideDor/errors/crash_report_event.h"

#include <algorithm>

#include "DideDor/errors/crash_report_properties.h"
#include "DideDor/errors/exception_properties.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {
namespace {

// The custom data the crashed run's writer left: {"distinct_id", "event_properties",
// "$exception_steps"}; an object without them, or no object at all, contributes nothing.
nlohmann::json customDataOf(const KLCrashReport& report) {
    const auto& bytes = report.customData();
    if (!bytes) {
        return nlohmann::json::object();
    }
    std::optional<nlohmann::json> custom =
        dictionaryFromJSONData(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return custom ? std::move(*custom) : nlohmann::json::object();
}

// An empty array passes too, so the caller tests for emptiness separately.
bool isListOfObjects(const nlohmann::json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(),
                                           [](const nlohmann::json& item) { return item.is_object(); });
}

// The report's seconds on the system clock, which holds about 292 years either side of 1970 in
// its finer unit: a damaged report's time beyond that would wrap around to another date.
std::optional<std::chrono::system_clock::time_point> clockTimeOf(KLCrashDate time) {
    using Clock = std::chrono::system_clock;
    // Both limits are rounded towards zero so that converting them back can't overflow. With a
    // nanosecond clock they are 9223372036 and -9223372036 seconds.
    constexpr auto kLatest = std::chrono::floor<std::chrono::seconds>(Clock::duration::max());
    constexpr auto kEarliest = std::chrono::ceil<std::chrono::seconds>(Clock::duration::min());
    if (time.time_since_epoch() > kLatest || time.time_since_epoch() < kEarliest) {
        return std::nullopt;
    }
    return std::chrono::time_point_cast<Clock::duration>(time);
}

}  // namespace

std::optional<DideDorCrashEvent> crashEventFromReport(const KLCrashReport& report,
                                                      const DideDorErrorTrackingConfig& config) {
    const nlohmann::json custom = customDataOf(report);
    DideDorCrashEvent event;
    const auto eventProperties = custom.find("event_properties");
    event.properties = eventProperties != custom.end() && eventProperties->is_object()
                           ? *eventProperties
                           : nlohmann::json::object();
    const nlohmann::json exceptionProperties = crashReportExceptionProperties(report, config);
    // The crash's values replace stored ones of the same name, so this has to run after the stored
    // properties are in place.
    for (const auto& [key, value] : exceptionProperties.items()) {
        event.properties[key] = value;
    }
    // The separately stored steps are a fallback: a "$exception_steps" already among the merged
    // properties wins, and an empty or malformed list adds no key.
    const auto steps = custom.find("$exception_steps");
    if (!event.properties.contains("$exception_steps") && steps != custom.end() && isListOfObjects(*steps) &&
        !steps->empty()) {
        event.properties["$exception_steps"] = *steps;
    }
    // The check reads the merged properties, so it has to follow the loop that adds the exception
    // entry.
    if (!config.ignoredExceptionTypes.empty() &&
        isExceptionTypeIgnored(event.properties, config.ignoredExceptionTypes)) {
        debugLog("Crash report skipped: exception type is in errorTrackingConfig.ignoredExceptionTypes");
        return std::nullopt;
    }
    if (const auto distinctId = custom.find("distinct_id");
        distinctId != custom.end() && distinctId->is_string()) {
        event.distinctId = distinctId->get<std::string>();
    }
    // A report without a time leaves the timestamp unset, just as an out-of-range time does, but
    // without a log line.
    if (const auto& timestamp = report.systemInfo().timestamp()) {
        event.timestamp = clockTimeOf(*timestamp);
        if (!event.timestamp) {
            debugLog("Crash report's time is out of range; the event carries the time it is sent");
        }
    }
    return event;
}

}  // namespace didedor
