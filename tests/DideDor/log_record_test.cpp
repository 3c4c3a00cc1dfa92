// Log records in their stored form, their severities and the logs before-send chain.
#include <gtest/gtest.h>

#include <limits>

#include "DideDor/transport/feature_configs.h"

namespace didedor {
namespace {

// A record with most fields set and spanId deliberately not, so that tests can check both what is
// stored and what is left out. The two times are decimal strings one nanosecond apart, which keeps
// them distinguishable.
DideDorLogRecord sampleRecord() {
    DideDorLogRecord record;
    record.body = "saved";
    record.level = DideDorLogSeverity::warn;
    record.attributes = {{"file", "notes.txt"}};
    record.traceId = "trace-1";
    record.traceFlags = 1;
    record.appState = "foreground";
    record.featureFlagKeys = {"beta"};
    record.timeUnixNano = "1700000000000000000";
    record.observedTimeUnixNano = "1700000000000000001";
    return record;
}

TEST(LogRecordTest, SeverityNamesAreReadWithoutRegardToCaseOrBlanks) {
    const std::pair<const char*, std::optional<DideDorLogSeverity>> cases[] = {
        {"trace", DideDorLogSeverity::trace},
        {" WARN\n", DideDorLogSeverity::warn},
        {"Fatal", DideDorLogSeverity::fatal},
        {"verbose", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, severity] : cases) {
        EXPECT_EQ(logSeverityFromName(text), severity) << text;
    }
    // Raw values come from outside the enum, so they are range-checked: 5 is fatal, and 6, the
    // next one up, gives no severity.
    EXPECT_EQ(logSeverityFromRaw(5), DideDorLogSeverity::fatal);
    EXPECT_FALSE(logSeverityFromRaw(6));
}

TEST(LogRecordTest, TheStoredFormRoundTripsAndLeavesOutWhatIsAbsent) {
    const nlohmann::json stored = sampleRecord().toDictionary();
    EXPECT_EQ(stored["level"], "warn");
    EXPECT_FALSE(stored.contains("spanId"));
    const auto back = DideDorLogRecord::fromDictionary(stored);
    ASSERT_TRUE(back);
    // The records are compared through their stored forms, so a field lost while decoding shows as
    // a key missing on the second encoding.
    EXPECT_EQ(back->toDictionary(), stored);

    DideDorLogRecord plain = sampleRecord();
    // An attributes object that is empty from the start is left out altogether. One that becomes
    // empty because its only entry, a NaN, cannot be stored keeps its key with an empty object, so
    // the two cases look different in storage.
    plain.attributes = nlohmann::json::object();
    EXPECT_FALSE(plain.toDictionary().contains("attributes"));
    plain.attributes = {{"ratio", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_EQ(plain.toDictionary()["attributes"], nlohmann::json::object());
}

TEST(LogRecordTest, StoredFormsDecodeWithDefaultsOrNotAtAll) {
    // The body is the one field a record cannot do without: with it missing, or not a string, the
    // result is no record rather than one with a default body.
    EXPECT_FALSE(DideDorLogRecord::fromDictionary(nlohmann::json::object()));
    EXPECT_FALSE(DideDorLogRecord::fromDictionary({{"body", 3}}));
    // Every other field here is damaged or absent and falls back separately. The unknown level
    // becomes info, the missing observed time takes the record's own time, "42", the list holding
    // a number is given up whole, its valid "a" included, and the textual trace flags become none.
    const auto record = DideDorLogRecord::fromDictionary({{"body", "b"},
                                                          {"level", "verbose"},
                                                          {"timeUnixNano", "42"},
                                                          {"featureFlagKeys", {"a", 1}},
                                                          {"traceFlags", "x"}});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->level, DideDorLogSeverity::info);
    EXPECT_EQ(record->observedTimeUnixNano, "42");
    EXPECT_TRUE(record->featureFlagKeys.empty());
    EXPECT_FALSE(record->traceFlags);
}

// A damaged queue file may hold any number there; one no 64-bit integer can hold has no defined
// conversion (the undefined-behaviour sanitizer stops on it), so it decodes as no trace flags.
TEST(LogRecordTest, StoredTraceFlagsDecodeOnlyWhenA64BitIntegerCanHoldThem) {
    // Fractions are cut off, so 1.9 gives 1. The value 9223372036854775808.0 is 2^63, one above
    // the largest int64_t; that maximum rounds up to the same double, so a bounds check written
    // with "less than or equal" would wrongly let it through. A JSON boolean is not a number and
    // gives none.
    const std::pair<nlohmann::json, std::optional<int64_t>> cases[] = {
        {1, 1},
        {1.9, 1},
        {-3, -3},
        {1e300, std::nullopt},
        {-1e19, std::nullopt},
        {9223372036854775808.0, std::nullopt},
        {true, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        const auto record = DideDorLogRecord::fromDictionary({{"body", "b"}, {"traceFlags", stored}});
        ASSERT_TRUE(record) << stored;
        EXPECT_EQ(record->traceFlags, expected) << stored;
    }
}

// Log lines in other encodings reach the stored form with U+FFFD in place of each bad byte, keys
// included, instead of being dropped by the sanitiser or failing its serialisation.
TEST(LogRecordTest, TheStoredFormRepairsTextsThatAreNotUtf8) {
    DideDorLogRecord record = sampleRecord();
    record.body = "caf\xE9";
    record.screenName = "Home\xFF";
    record.featureFlagKeys = {"beta\xC0"};
    // The bytes E2 82 begin a three-byte character that never ends. Each of them is replaced
    // separately, so two U+FFFD are expected below, not one. The repair also has to reach keys and
    // nested objects.
    record.attributes = {{"k\xFE", {{"nested", "v\xE2\x82"}}}, {"plain", "ok"}};
    const nlohmann::json stored = record.toDictionary();
    EXPECT_EQ(stored["body"], "caf\uFFFD");
    EXPECT_EQ(stored["screenName"], "Home\uFFFD");
    EXPECT_EQ(stored["featureFlagKeys"], nlohmann::json({"beta\uFFFD"}));
    EXPECT_EQ(stored["attributes"],
              nlohmann::json({{"k\uFFFD", {{"nested", "v\uFFFD\uFFFD"}}}, {"plain", "ok"}}));
    // nlohmann's dump throws on invalid UTF-8 by default, so a single unrepaired byte anywhere in
    // the record would fail here.
    EXPECT_NO_THROW((void)stored.dump());
}

TEST(LogRecordTest, TheLogsBeforeSendChainRunsInOrderUntilABlockDrops) {
    DideDorLogsConfig logs;
    // With no blocks set, the record passes through unchanged.
    EXPECT_EQ(logs.runBeforeSend(sampleRecord())->body, "saved");
    int laterCalls = 0;
    // The first block rewrites, the second drops trace records and the third counts what reaches
    // it, so the order and the early stop can both be observed.
    logs.setBeforeSend({[](DideDorLogRecord record) -> std::optional<DideDorLogRecord> {
                            record.body = "[redacted]";
                            return record;
                        },
                        [](DideDorLogRecord record) -> std::optional<DideDorLogRecord> {
                            if (record.level == DideDorLogSeverity::trace) {
                                return std::nullopt;
                            }
                            return record;
                        },
                        [&laterCalls](DideDorLogRecord record) -> std::optional<DideDorLogRecord> {
                            ++laterCalls;
                            return record;
                        }});
    EXPECT_EQ(logs.runBeforeSend(sampleRecord())->body, "[redacted]");
    DideDorLogRecord traced = sampleRecord();
    traced.level = DideDorLogSeverity::trace;
    EXPECT_FALSE(logs.runBeforeSend(traced));
    // Only the first run got as far as the third block. The trace record was dropped by the
    // second, so the count stays at 1 rather than 2.
    EXPECT_EQ(laterCalls, 1);
}

}  // namespace
}  // namespace didedor
