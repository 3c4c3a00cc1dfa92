// The privacy filter: which events reach the analytics service and which properties they keep.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "DideDor/core/time_based_epoch_generator.h"
#include "services/AnalyticsPrivacyFilter.h"

namespace {

using didedor::DideDorEvent;

// Each call gives the event a fixed identity and token but a fresh v7 uuid and time, so a test
// that compares those fields must hold on to the very event it filtered.
DideDorEvent makeEvent(const std::string& name, nlohmann::json properties) {
    return DideDorEvent(name, "anonymous-1", std::move(properties), std::chrono::system_clock::now(),
                        didedor::TimeBasedEpochGenerator::shared().v7(), "tok_token");
}

// Gathers the top-level keys into a set, so that a comparison ignores their order and a failure
// prints both sets of names.
std::set<std::string> keysOf(const nlohmann::json& properties) {
    std::set<std::string> keys;
    for (const auto& [key, value] : properties.items()) {
        keys.insert(key);
    }
    return keys;
}

// The match has to be exact: a change of case as in App_Opened, or a trailing blank, is enough to
// drop an event. A leading $ does not help either, as $identify is the one such name in the table
// that passes.
TEST(AnalyticsPrivacyFilterTest, OnlyTheProgramsTwelveEventsGetThrough) {
    const std::pair<const char*, bool> cases[] = {
        {"$identify", true},
        {"app_opened", true},
        {"onboarding_started", true},
        {"accessibility_permission_requested", true},
        {"accessibility_permission_granted", true},
        {"accessibility_permission_denied", true},
        {"rewrite_started", true},
        {"first_rewrite_completed", true},
        {"rewrite_completed", true},
        {"rewrite_failed", true},
        {"prompt_improvement_used", true},
        {"upgrade_viewed", true},
        // The SDK's own events other than "$identify", and near misses.
        {"$screen", false},
        {"$set", false},
        {"$create_alias", false},
        {"$groupidentify", false},
        {"$feature_flag_called", false},
        {"$exception", false},
        {"Application Opened", false},
        {"App_Opened", false},
        {"app_opened ", false},
        {"", false},
    };
    for (const auto& [name, allowed] : cases) {
        const auto filtered = tavlen::privacyFiltered(makeEvent(name, {{"placement", "settings"}}));
        // The quotes make a trailing blank visible in the failure message.
        EXPECT_EQ(filtered.has_value(), allowed) << '"' << name << '"';
    }
}

// For these events a key stays if it is one of five exact names or starts with $. Rewrite_Mode
// goes for its capitals, and tone goes although it holds the same value as rewrite_mode.
TEST(AnalyticsPrivacyFilterTest, RewriteEventsKeepOnlyTheirFivePropertiesAndTheSdksDollarKeys) {
    const nlohmann::json properties = {
        {"rewrite_mode", "casual"},
        {"success_or_failure", "success"},
        {"response_time", 1999},
        {"app_version", "0.1.0"},
        {"character_count_bucket", "1-100"},
        {"$session_id", "0190a1b2-0000-7000-8000-000000000000"},
        {"$insert_id", "first_rewrite_completed:abc"},
        {"$lib", "didedor-ios"},
        {"text", "the selected text"},
        {"output", "the rewritten text"},
        {"email", "user@example.com"},
        {"tone", "casual"},
        {"Rewrite_Mode", "casual"},
        // Sorted just before and just after the SDK's "$" keys.
        {"#tag", "private"},
        {"%done", "private"},
    };
    // Five named properties and three $ keys, so eight of the fifteen keys above stay.
    const std::set<std::string> kept = {
        "rewrite_mode",           "success_or_failure", "response_time", "app_version",
        "character_count_bucket", "$session_id",        "$insert_id",    "$lib"};
    for (const char* name : {"rewrite_started", "first_rewrite_completed", "rewrite_completed",
                             "rewrite_failed", "prompt_improvement_used"}) {
        const DideDorEvent original = makeEvent(name, properties);
        const auto filtered = tavlen::privacyFiltered(original);
        ASSERT_TRUE(filtered) << name;
        EXPECT_EQ(keysOf(filtered->properties), kept) << name;
        // The number must still be a number: filtering chooses keys and leaves their values alone.
        EXPECT_EQ(filtered->properties["response_time"], 1999) << name;
        EXPECT_EQ(filtered->event, original.event);
        EXPECT_EQ(filtered->distinctId, original.distinctId);
        EXPECT_EQ(filtered->uuid, original.uuid);
        EXPECT_EQ(filtered->apiKey, original.apiKey);
    }
}

// None of these four names is a rewrite event, so source_surface and placement, which the
// five-name list would drop, stay. Whole objects are compared, so an added key fails the test just
// as a lost one does.
TEST(AnalyticsPrivacyFilterTest, OtherAllowedEventsKeepEveryProperty) {
    const nlohmann::json properties = {
        {"source_surface", "macos"}, {"placement", "quota_failure"}, {"$lib", "x"}};
    for (const char* name :
         {"upgrade_viewed", "app_opened", "$identify", "accessibility_permission_granted"}) {
        const auto filtered = tavlen::privacyFiltered(makeEvent(name, properties));
        ASSERT_TRUE(filtered) << name;
        EXPECT_EQ(filtered->properties, properties) << name;
    }
}

}  // namespace
