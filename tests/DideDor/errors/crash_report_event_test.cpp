/*
 * Checks how a crash report's custom data, signal and time turn into the event that is sent for
 * it. Each test builds a report in memory with segvReport, passes it with a configuration to
 * crashEventFromReport, and looks at the optional event that comes back. The cases vary one input
 * at a time: the custom data, the ignored types or the crash time. Nothing is written to disk and
 * no process crashes, so the tests share no state but the constant crash time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "DideDor/errors/crash_report_event.h"

namespace didedor {
namespace {

using nlohmann::json;

// Whole seconds, as a report stores them, so the event's timestamp can be compared for equality.
const KLCrashDate kCrashTime{std::chrono::seconds(1'800'000'000)};

// Fills in just the system, application and signal sections. With no exception section and no
// threads, the event's type can come from nothing but the signal, which is why the tests expect
// "SIGSEGV".
KLCrashReport segvReport(std::optional<std::string> customData,
                         std::optional<KLCrashDate> time = kCrashTime) {
    KLCrashReport::Sections sections{
        .uuid = std::nullopt,
        .systemInfo = KLCrashReportSystemInfo(KLCrashReportSystemInfo::Linux, "6.1", std::nullopt, 0,
                                              std::nullopt, time),
        .machineInfo = std::nullopt,
        .applicationInfo = KLCrashReportApplicationInfo("org.example.app", "1", std::nullopt),
        .processInfo = std::nullopt,
        .signalInfo = KLCrashReportSignalInfo("SIGSEGV", "SEGV_MAPERR", 16, std::nullopt),
        .machExceptionInfo = std::nullopt,
        .threads = {},
        .images = {},
        .exceptionInfo = std::nullopt,
        .customData = std::nullopt,
    };
    // No text leaves the section out altogether; an empty text would instead give a section that
    // is present with zero bytes.
    if (customData) {
        sections.customData = std::vector<uint8_t>(customData->begin(), customData->end());
    }
    return KLCrashReport(std::move(sections));
}

// A null in `expected` means that the key must be missing from the event, not that it holds null.
struct CustomDataCase {
    const char* name;
    std::optional<std::string> customData;
    std::optional<std::string> distinctId;
    json expected;  // the keys of the event's properties that the case is about
};

TEST(CrashReportEvent, TheCrashedRunsCustomDataGivesIdentityPropertiesAndStepsUnderTheCrashsOwn) {
    const json step = {{"$message", "pressed save"}, {"$timestamp", "2026-05-01T10:20:30.123Z"}};
    // The crash's own level "fatal" replaces the "error" left by the crashed run, while its
    // "$session_id" stays. Steps already among the event properties beat the separate list.
    // Members are judged one by one: the number 7 gives no identity, and a single string among the
    // steps drops the whole list. Text cut off before its closing brace still yields an event,
    // without the identity it names.
    const CustomDataCase cases[] = {
        {"whole document",
         json{{"distinct_id", "u1"},
              {"event_properties", {{"$session_id", "s1"}, {"$exception_level", "error"}}},
              {"$exception_steps", {step}}}
             .dump(),
         "u1",
         {{"$session_id", "s1"}, {"$exception_level", "fatal"}, {"$exception_steps", {step}}}},
        {"steps among the event properties win",
         json{{"event_properties", {{"$exception_steps", "kept"}}}, {"$exception_steps", {step}}}.dump(),
         std::nullopt,
         {{"$exception_steps", "kept"}}},
        {"members of the wrong kind",
         json{{"distinct_id", 7}, {"event_properties", {1, 2}}, {"$exception_steps", {step, "loose"}}}.dump(),
         std::nullopt,
         {{"$exception_level", "fatal"}, {"$exception_steps", nullptr}}},
        {"not JSON", std::string("{\"distinct_id\": \"u1\""), std::nullopt, {{"$exception_level", "fatal"}}},
        {"none", std::nullopt, std::nullopt, {{"$exception_steps", nullptr}}},
    };
    for (const CustomDataCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DideDorCrashEvent> event =
            crashEventFromReport(segvReport(c.customData), DideDorErrorTrackingConfig{});
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->distinctId, c.distinctId);
        EXPECT_EQ(event->timestamp, kCrashTime);
        EXPECT_EQ(event->properties.at("$exception_list").at(0).at("type"), "SIGSEGV");
        for (const auto& [key, value] : c.expected.items()) {
            if (value.is_null()) {
                EXPECT_FALSE(event->properties.contains(key)) << key;
            } else {
                EXPECT_EQ(event->properties.value(key, json()), value) << key;
            }
        }
    }
}

TEST(CrashReportEvent, AnIgnoredTypeGivesNoEventUnlessTheFilterIsEmpty) {
    DideDorErrorTrackingConfig config;
    config.ignoredExceptionTypes = {"SIGSEGV"};
    EXPECT_FALSE(crashEventFromReport(segvReport(std::nullopt), config).has_value());
    // Type names are matched with their letter case, so the lower-case name does not filter out
    // "SIGSEGV".
    config.ignoredExceptionTypes = {"sigsegv"};
    EXPECT_TRUE(crashEventFromReport(segvReport(std::nullopt), config).has_value());
    config.ignoredExceptionTypes.clear();
    EXPECT_TRUE(crashEventFromReport(segvReport(std::nullopt), config).has_value());
}

// A report's time is whole seconds since 1970 as a 64-bit number; the event's clock holds only
// about 292 years either side of 1970. A time beyond that, which only damaged bytes give, leaves
// the event to carry the time it is sent rather than one wrapped around to another century.
TEST(CrashReportEvent, ACrashTimeTheClockCannotHoldIsLeftOut) {
    using std::chrono::seconds;
    using std::chrono::system_clock;
    // The clock's maximum has a fraction of a second that a report cannot hold. With nanosecond
    // ticks it is about 9,223,372,036.85 seconds, which floors to 9,223,372,036.
    const auto latest = std::chrono::floor<seconds>(system_clock::time_point::max());
    struct Case {
        std::optional<KLCrashDate> time;
        std::optional<system_clock::time_point> expected;
    };
    // `latest` must survive and one second more must not. 2^40 seconds is some 34,800 years;
    // multiplied into 64-bit nanoseconds it would wrap to about 231 years before 1970. The two
    // 64-bit extremes would overflow in a check that converted to the clock's unit before
    // comparing.
    const Case cases[] = {
        {kCrashTime, system_clock::time_point(seconds(1'800'000'000))},
        {std::nullopt, std::nullopt},
        {KLCrashDate(latest.time_since_epoch()), latest},
        {KLCrashDate(latest.time_since_epoch() + seconds(1)), std::nullopt},
        {KLCrashDate(seconds(int64_t{1} << 40)), std::nullopt},
        {KLCrashDate(-seconds(int64_t{1} << 40)), std::nullopt},
        {KLCrashDate(seconds(std::numeric_limits<int64_t>::max())), std::nullopt},
        {KLCrashDate(seconds(std::numeric_limits<int64_t>::min())), std::nullopt},
    };
    for (const Case& item : cases) {
        const std::optional<DideDorCrashEvent> event =
            crashEventFromReport(segvReport(std::nullopt, item.time), DideDorErrorTrackingConfig{});
        // An unusable time costs the event its timestamp, never the event itself.
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->timestamp, item.expected) << (item.time ? item.time->time_since_epoch().count() : 0);
    }
}

}  // namespace
}  // namespace didedor
