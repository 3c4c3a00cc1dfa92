/*
 * Checks the JSON form of events, the lookup of core event names and the typed decoding of flag
 * payloads. Events are written by toJSON and read back by fromJSON, which returns nothing when the
 * name or distinct id is missing, while other fields fall back to a default. The fallback cases
 * pass a fixed time as now, so their results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/transport/event.h"
#include "DideDor/transport/feature_flag_result.h"

namespace didedor {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// Milliseconds since the Unix epoch, equal to 2024-05-01T10:20:30.123Z; the last three digits are
// the fraction.
const DideDorDate kNow = DideDorDate(milliseconds(1'714'558'830'123));
const char kUuidText[] = "0190a3f2-7b1c-7d2e-8f00-0123456789ab";

TEST(DideDorEvent, RoundTripsThroughItsJsonForm) {
    DideDorEvent event("rewrite_completed", "user-1", json{{"tone", "casual"}, {"length", 12}}, kNow,
                       *DideDorUuid::parse("0190A3F2-7B1C-7D2E-8F00-0123456789AB"));
    const json encoded = event.toJSON();
    // The uuid was parsed from capitals and is written in lower case.
    EXPECT_EQ(encoded, (json{{"event", "rewrite_completed"},
                             {"distinct_id", "user-1"},
                             {"properties", {{"tone", "casual"}, {"length", 12}}},
                             {"timestamp", "2024-05-01T10:20:30.123Z"},
                             {"uuid", kUuidText}}));
    event.apiKey = "token";
    // Five keys without an API key, six with one: an unset key is left out, not written as null.
    EXPECT_EQ(event.toJSON().size(), 6u);

    const auto decoded = DideDorEvent::fromJSON(event.toJSON());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->toJSON(), event.toJSON());
}

TEST(DideDorEvent, StoredRecordsFallBackWhereTheyMay) {
    // The smallest record that decodes. Each case lays its changes over a copy of it, so the
    // fallback under test is the only difference.
    const json base = {{"event", "e"}, {"distinct_id", "d"}};
    struct Case {
        const char* name;
        json changes;
        std::function<void(const std::optional<DideDorEvent>&)> check;
    };
    const Case cases[] = {
        {"message_id stands in for uuid",
         {{"message_id", kUuidText}},
         [](const auto& event) { EXPECT_EQ(event->uuid.toString(), kUuidText); }},
        {"an unparsable uuid gets a fresh v7",
         {{"uuid", "not-a-uuid"}, {"message_id", kUuidText}},
         [](const auto& event) {
             // A uuid that is present but unreadable does not fall through to message_id; a new
             // one is made.
             EXPECT_NE(event->uuid.toString(), kUuidText);
             // The high four bits of byte 6 hold the version of a UUID.
             EXPECT_EQ(event->uuid.bytes[6] >> 4, 7);
         }},
        {"whole seconds",
         {{"timestamp", "2024-05-01T10:20:30Z"}},
         [](const auto& event) {
             // Without a fraction the milliseconds are zero, so the count ends in 000 where kNow
             // ends in 123.
             EXPECT_EQ(event->timestamp, DideDorDate(milliseconds(1'714'558'830'000)));
         }},
        {"a timestamp in no ISO form is now",
         {{"timestamp", "yesterday"}},
         [](const auto& event) { EXPECT_EQ(event->timestamp, kNow); }},
        {"a top-level $set wins",
         {{"$set", {{"a", 1}}}, {"properties", {{"$set", {{"b", 2}}}, {"k", "v"}}}},
         [](const auto& event) {
             // The top-level $set replaces the nested one whole: b is gone rather than merged
             // beside a, and k stays.
             EXPECT_EQ(event->properties, (json{{"$set", {{"a", 1}}}, {"k", "v"}}));
         }},
        {"ill-typed properties are empty",
         {{"properties", "text"}, {"api_key", 5}},
         [](const auto& event) {
             EXPECT_EQ(event->properties, json::object());
             // A number is not converted to text; the key counts as unset.
             EXPECT_EQ(event->apiKey, std::nullopt);
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        json record = base;
        record.update(testCase.changes);
        const auto event = DideDorEvent::fromJSON(record, kNow);
        // The checks dereference the optional, so an empty one has to end the test here.
        ASSERT_TRUE(event);
        testCase.check(event);
    }
}

TEST(DideDorEvent, RecordsWithoutANameOrADistinctIdAreDropped) {
    EXPECT_FALSE(DideDorEvent::fromJSON(json::object()));
    EXPECT_FALSE(DideDorEvent::fromJSON(json{{"distinct_id", "d"}}));
    // A name of the wrong type counts as missing.
    EXPECT_FALSE(DideDorEvent::fromJSON(json{{"event", 3}, {"distinct_id", "d"}}));
    EXPECT_FALSE(DideDorEvent::fromJSON(json{{"event", "e"}}));
    const auto fromProperties =
        DideDorEvent::fromJSON(json{{"event", "e"}, {"properties", {{"distinct_id", "p"}}}});
    ASSERT_TRUE(fromProperties);
    // With no distinct_id at the top level, the one inside properties is used.
    EXPECT_EQ(fromProperties->distinctId, "p");
}

TEST(CoreEventName, MatchesExactly) {
    EXPECT_EQ(coreEventNameFromRaw("$screen"), CoreEventName::screen);
    EXPECT_EQ(coreEventNameFromRaw("survey shown"), CoreEventName::surveyShown);
    EXPECT_EQ(coreEventNameFromRaw("$Screen"), std::nullopt);
    EXPECT_EQ(rawValue(CoreEventName::featureFlagCalled), "$feature_flag_called");
}

struct Banner {
    std::string title;
    int priority = 0;
};
// The JSON library finds this function by argument-dependent lookup, so it must stay in Banner's
// namespace. at() and get_to() throw on a missing key or wrong type, which is how a payload that
// does not fit shows itself.
void from_json(const json& value, Banner& banner) {
    value.at("title").get_to(banner.title);
    value.at("priority").get_to(banner.priority);
}

TEST(DideDorFeatureFlagResult, PayloadsDecodeIntoMatchingTypesOnly) {
    DideDorFeatureFlagResult result{"banner", true, "blue", json{{"title", "Hi"}, {"priority", 2}}};
    const auto banner = result.payloadAs<Banner>();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->title, "Hi");
    result.payload = json("plain text");
    // at() throws on a JSON string, and payloadAs has to turn that into an empty result instead of
    // letting it out.
    EXPECT_FALSE(result.payloadAs<Banner>());
    EXPECT_EQ(result.payloadAs<std::string>(), "plain text");
    result.payload.reset();
    EXPECT_FALSE(result.payloadAs<std::string>());
}

}  // namespace
}  // namespace didedor
