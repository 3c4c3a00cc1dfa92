/*
 * Checks how log records become the OpenTelemetry JSON document that carries a batch, by comparing
 * whole JSON trees, so an extra key fails as surely as a missing one. A helper builds records that
 * differ by their index, which makes a wrong order visible in the encoded batch. The layers
 * underneath, a single value, a single record and the resource attributes, are then checked
 * through their own functions, where edge cases such as nulls, non-finite numbers and clashing
 * keys are easier to see.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DideDor/logs/logs_payload.h"
#include "DideDor/platform/system_info.h"

namespace didedor {
namespace {

// The index goes into the body, both times and an attribute, so no two records are alike. The
// sessionId is set twice on purpose, as the field "s1" and as the attribute "mine", to make the
// two clash when encoded.
DideDorLogRecord warning(int index) {
    DideDorLogRecord record;
    record.body = "disk almost full " + std::to_string(index);
    record.level = DideDorLogSeverity::warn;
    record.timeUnixNano = std::to_string(1700000000000000000LL + index);
    record.observedTimeUnixNano = std::to_string(1700000000000000500LL + index);
    record.distinctId = "u1";
    record.sessionId = "s1";
    record.featureFlagKeys = {"beta"};
    record.attributes = {{"free_mb", index}, {"sessionId", "mine"}};
    return record;
}

TEST(LogsPayload, TwentyWarningsMakeOneDocumentInBatchOrder) {
    std::vector<DideDorLogRecord> records;
    for (int index = 0; index < 20; ++index) {
        records.push_back(warning(index));
    }
    // Only this record gets trace fields. The other 19 must come out without those keys, not with
    // empty values.
    records[3].traceId = "0af7651916cd43dd8448eb211c80319c";
    records[3].spanId = "b7ad6b7169203331";
    records[3].traceFlags = 1;
    const nlohmann::json resource = {{"service.name", "com.tavlen.text"}};

    const nlohmann::json body = encodeLogsPayload(records, resource, "3.66.1");

    nlohmann::json expectedRecords = nlohmann::json::array();
    for (int index = 0; index < 20; ++index) {
        // Nanosecond times and integer attributes travel as decimal strings, while the severity
        // number stays a JSON number. The attributes are an array, so their order counts in the
        // comparison; here it follows the keys alphabetically. The clash over sessionId leaves one
        // entry, and the caller's "mine" wins over the field's "s1".
        expectedRecords.push_back({
            {"timeUnixNano", std::to_string(1700000000000000000LL + index)},
            {"observedTimeUnixNano", std::to_string(1700000000000000500LL + index)},
            {"severityNumber", 13},
            {"severityText", "warn"},
            {"body", {{"stringValue", "disk almost full " + std::to_string(index)}}},
            {"attributes",
             {{{"key", "didedorDistinctId"}, {"value", {{"stringValue", "u1"}}}},
              {{"key", "feature_flags"},
               {"value", {{"arrayValue", {{"values", {{{"stringValue", "beta"}}}}}}}}},
              {{"key", "free_mb"}, {"value", {{"intValue", std::to_string(index)}}}},
              {{"key", "sessionId"}, {"value", {{"stringValue", "mine"}}}}}},
        });
    }
    expectedRecords[3]["traceId"] = "0af7651916cd43dd8448eb211c80319c";
    expectedRecords[3]["spanId"] = "b7ad6b7169203331";
    expectedRecords[3]["flags"] = 1;
    // All 20 records sit under a single resource and a single scope. The version passed to the
    // encoder ends up in the scope, not among the resource attributes.
    const nlohmann::json expected = {
        {"resourceLogs",
         {{{"resource",
            {{"attributes", {{{"key", "service.name"}, {"value", {{"stringValue", "com.tavlen.text"}}}}}}}},
           {"scopeLogs",
            {{{"scope", {{"name", "didedor-ios"}, {"version", "3.66.1"}}},
              {"logRecords", expectedRecords}}}}}}}};
    EXPECT_EQ(body, expected);
}

TEST(LogsPayload, ValuesEncodeByTypeAndNullsAreLeftOut) {
    struct Case {
        nlohmann::json value;
        std::optional<nlohmann::json> encoded;
    };
    // JSON has no literal for these values, so they are expected as strings. Left as a double, NaN
    // would not even compare equal to itself.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // A null has no encoding, and inside a container its element or key is dropped: [1, null, "a"]
    // gives two values, and {"b": 2, "a": null} gives only b. The number 18446744073709551615 is
    // the largest uint64_t, so it has to be written as unsigned; read as a signed integer it would
    // come out as -1.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"text", nlohmann::json{{"stringValue", "text"}}},
        {true, nlohmann::json{{"boolValue", true}}},
        {-7, nlohmann::json{{"intValue", "-7"}}},
        {18446744073709551615ULL, nlohmann::json{{"intValue", "18446744073709551615"}}},
        {1.5, nlohmann::json{{"doubleValue", 1.5}}},
        {nan, nlohmann::json{{"stringValue", "NaN"}}},
        {infinity, nlohmann::json{{"stringValue", "Infinity"}}},
        {-infinity, nlohmann::json{{"stringValue", "-Infinity"}}},
        {nlohmann::json::array({1, nullptr, "a"}),
         nlohmann::json{{"arrayValue", {{"values", {{{"intValue", "1"}}, {{"stringValue", "a"}}}}}}}},
        {nlohmann::json{{"b", 2}, {"a", nullptr}},
         nlohmann::json{{"kvlistValue", {{"values", {{{"key", "b"}, {"value", {{"intValue", "2"}}}}}}}}}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(encodeAnyValue(item.value), item.encoded) << item.value.dump();
    }
}

TEST(LogsPayload, SeveritiesAndOptionalFieldsOfOneRecord) {
    // The numbers go up in steps of four: trace is 1, debug 5, and so on up to fatal at 21.
    const std::pair<DideDorLogSeverity, int> numbers[] = {
        {DideDorLogSeverity::trace, 1}, {DideDorLogSeverity::debug, 5},  {DideDorLogSeverity::info, 9},
        {DideDorLogSeverity::warn, 13}, {DideDorLogSeverity::error, 17}, {DideDorLogSeverity::fatal, 21}};
    for (const auto& [severity, number] : numbers) {
        // Only the body and the level are set, so the missing attributes and flags below show that
        // empty or unset fields add no keys.
        DideDorLogRecord record;
        record.body = "b";
        record.level = severity;
        const nlohmann::json encoded = encodeLogRecord(record);
        EXPECT_EQ(encoded.at("severityNumber"), number);
        EXPECT_EQ(encoded.at("severityText"), name(severity));
        EXPECT_FALSE(encoded.contains("attributes"));
        EXPECT_FALSE(encoded.contains("flags"));
    }
}

TEST(LogsPayload, ResourceAttributesLetTheSdkFactsWin) {
    DideDorLogsConfig config;
    config.serviceName = "com.tavlen.text";
    config.serviceVersion = "";
    config.environment = "staging";
    // os.name clashes with a fact the SDK sets itself, and here the SDK wins: "Linux" is expected,
    // not "mine". This is the reverse of a record's own attributes, where the caller's value
    // replaces the field. The team key clashes with nothing and is kept.
    config.resourceAttributes = {{"os.name", "mine"}, {"team", "editor"}};
    const nlohmann::json attributes = buildLogsResourceAttributes(config);
    // The OS version depends on the machine running the test, so it is taken from the system
    // rather than written out.
    EXPECT_EQ(attributes, (nlohmann::json{{"team", "editor"},
                                          {"service.name", "com.tavlen.text"},
                                          {"deployment.environment", "staging"},
                                          {"telemetry.sdk.name", "didedor-ios"},
                                          {"telemetry.sdk.version", "3.66.1"},
                                          {"os.name", "Linux"},
                                          {"os.version", getOSVersionString()}}));
}

}  // namespace
}  // namespace didedor
