/*
 * Pins down the conversions around the wire format: gzip compression, date texts, Retry-After
 * headers, and JSON that is sanitised on the way out or limited on the way in. Most tests walk a
 * table of inputs with expected results and print the failing input. They share no state, so their
 * order does not matter. Two helpers serve them: one inflates compressed output with zlib itself,
 * so the compressor is checked against an independent reader, and one turns a date literal into a
 * time point.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DideDor/core/utilities.h"
#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/bounded_json.h"
#include "DideDor/transport/gzip.h"
#include "DideDor/transport/json_utils.h"
#include "DideDor/transport/retry_after.h"

namespace didedor {
namespace {

using std::chrono::milliseconds;

std::string inflated(const std::string& compressed) {
    z_stream stream{};
    // 31 is 15 + 16: the largest window, plus zlib's flag for accepting a gzip wrapper only. A raw
    // or zlib-wrapped stream would therefore fail to inflate.
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    // Z_FINISH expects the whole result to fit in one call. The largest input here is about
    // 122,000 bytes, well under this 1 MiB; a bigger one needs a bigger buffer.
    std::string output(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    inflateEnd(&stream);
    return output;
}

// Dereferences without a check, so pass only literals that toISO8601Date accepts.
DideDorDate at(const char* iso) {
    return *toISO8601Date(iso);
}

TEST(Gzip, OutputIsAGzipStreamThatInflatesBack) {
    std::string body = R"({"api_key":"token","batch":[)";
    for (int index = 0; index < 2000; ++index) {
        body += R"({"event":"rewrite_completed","properties":{"tone":"casual"}},)";
    }
    // Each event above ends in a comma; the empty object takes the place after the last one and
    // keeps the body valid JSON.
    body += "{}]}";
    for (const std::string& input : {std::string(R"({"event":"a"})"), body}) {
        const std::string compressed = gzipped(input);
        ASSERT_GE(compressed.size(), 2u);
        // The two bytes that open a gzip stream. Where char is signed, 0x8b would read as -117,
        // hence the casts.
        EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(compressed[1]), 0x8b);
        EXPECT_EQ(inflated(compressed), input);
    }
    // Empty input gives empty output, not a gzip header and trailer around nothing.
    EXPECT_EQ(gzipped(""), "");
}

TEST(Gzip, ALevelOutsideZlibsRangeIsAStreamError) {
    try {
        // zlib takes levels -1 to 9, so 10 is refused before any data is compressed.
        gzipped("data", 10);
        FAIL() << "no error";
    } catch (const GzipError& error) {
        EXPECT_EQ(error.kind(), GzipError::Kind::stream);
    }
    // The message plays no part in the comparison, while two codes unknown to zlib still differ
    // from each other.
    EXPECT_TRUE(GzipError(1, nullptr).sameKind(GzipError(1, "x")));
    EXPECT_FALSE(GzipError(1, nullptr).sameKind(GzipError(2, nullptr)));
    EXPECT_FALSE(GzipError(1, nullptr).sameKind(GzipError(Z_DATA_ERROR, nullptr)));
    EXPECT_EQ(GzipError(Z_BUF_ERROR, nullptr).message(), "Unknown gzip error");
}

TEST(ApiDates, BothIsoFormsAreReadAndTheMillisecondFormIsWritten) {
    const DideDorDate withMillis = DideDorDate(milliseconds(1'714'558'830'123));
    EXPECT_EQ(toISO8601String(withMillis), "2024-05-01T10:20:30.123Z");
    EXPECT_EQ(toISO8601SecondsString(withMillis), "2024-05-01T10:20:30Z");
    EXPECT_EQ(toISO8601Date("2024-05-01T10:20:30.123Z"), withMillis);
    EXPECT_EQ(toISO8601Date("2024-05-01T10:20:30Z"), DideDorDate(milliseconds(1'714'558'830'000)));
    // One millisecond before the epoch belongs to second -1 with 999 ms. Rounding towards zero
    // would give second 0 and a negative fraction.
    EXPECT_EQ(toISO8601String(DideDorDate(milliseconds(-1))), "1969-12-31T23:59:59.999Z");
    // In turn: an offset instead of Z, no zone, a space for the T, a day February lacks, hour 24,
    // a two-digit fraction, and nothing at all.
    for (const char* invalid :
         {"2024-05-01T10:20:30+02:00", "2024-05-01T10:20:30.123", "2024-05-01 10:20:30Z",
          "2024-02-30T10:20:30Z", "2024-05-01T24:00:00Z", "2024-05-01T10:20:30.12Z", ""}) {
        EXPECT_FALSE(toISO8601Date(invalid)) << invalid;
    }
}

TEST(ApiDates, UnixNanosecondsHaveNineteenDigitsToday) {
    // 13 digits of milliseconds gain six zeros, which makes 19.
    EXPECT_EQ(unixNanoString(DideDorDate(milliseconds(1'714'558'830'123))), "1714558830123000000");
    EXPECT_EQ(nowUnixNanoString().size(), 19u);
}

TEST(RetryAfter, NumbersAndDatesAreReadAndEverythingElseIgnored) {
    const DideDorDate now = at("2024-05-01T10:20:30Z");
    struct Case {
        const char* header;
        std::optional<double> seconds;
    };
    // A finite number above the maximum is capped, but 1e999 overflows a double and is ignored.
    // Dates count from now: 10:21:30 is 60 seconds after 10:20:30, a past date gives 0 rather than
    // nothing, and one decades ahead is capped.
    const Case cases[] = {
        {"120", 120},
        {"1.5", 1.5},
        {"0", 0},
        {"+2", 2},
        {"-1", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"86400000", kMaxRetryAfterSeconds},
        {"Wed, 01 May 2024 10:21:30 GMT", 60},
        {"Wed, 01 May 2024 10:00:00 GMT", 0},
        {"Fri, 01 May 2054 10:00:00 GMT", kMaxRetryAfterSeconds},
        {"Wed, 01 May 2024 10:21:30 PST", std::nullopt},
        {"Xyz, 01 May 2024 10:21:30 GMT", std::nullopt},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(parseRetryAfter(testCase.header, now), testCase.seconds) << '"' << testCase.header << '"';
    }
}

TEST(JsonUtils, SanitisingConvertsDatesAndUrlsAndDropsWhatJsonCannotCarry) {
    const double infinity = std::numeric_limits<double>::infinity();
    const DideDorProperties properties = {
        {"url", DideDorUrl{"https://example.test/a?b=c"}},
        {"date", at("2024-05-01T10:20:30Z") + milliseconds(250)},
        {"infinite", nlohmann::json(infinity)},
        {"count", nlohmann::json(7)},
        {"nested", nlohmann::json{{"inner", std::nan("")}}},
        {"badText", nlohmann::json(std::string("\xff\xfe"))},
        {"list", nlohmann::json{1, "two", true}},
    };
    const auto sanitised = sanitizeDictionary(properties);
    ASSERT_TRUE(sanitised);
    // The 250 ms are gone from the date. "nested" disappears entirely because of its NaN, instead
    // of staying behind as an empty object.
    EXPECT_EQ(*sanitised, (nlohmann::json{{"url", "https://example.test/a?b=c"},
                                          {"date", "2024-05-01T10:20:30Z"},
                                          {"count", 7},
                                          {"list", {1, "two", true}}}));
    // The library's default object sorts its keys, so this exact text does not depend on the order
    // of insertion.
    EXPECT_EQ(
        toJSONString(properties),
        R"({"count":7,"date":"2024-05-01T10:20:30Z","list":[1,"two",true],"url":"https://example.test/a?b=c"})");
    EXPECT_FALSE(sanitizeDictionary(DideDorProperties{}));
    EXPECT_FALSE(sanitizeDictionary(std::nullopt));
    EXPECT_FALSE(toJSONString(DideDorProperties{}));
    EXPECT_EQ(sanitizeDictionary(nlohmann::json{{"a", infinity}, {"b", 1}}), (nlohmann::json{{"b", 1}}));
}

TEST(JsonUtils, OnlyTopLevelObjectsAreRead) {
    EXPECT_EQ(dictionaryFromJSONData(R"({"a":1})"), (nlohmann::json{{"a", 1}}));
    for (const char* other : {"[1,2]", "42", "\"text\"", "{not json", ""}) {
        EXPECT_FALSE(dictionaryFromJSONData(other)) << other;
    }
}

// The check that keeps properties serialisable must judge texts as the JSON library's writer does.
TEST(JsonUtils, TextsAreValidUtf8ExactlyWhenTheJsonWriterAcceptsThem) {
    for (const std::string text :
         {"plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xC0\x80",
          "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82",
          "\x80", "ok\xFF", ""}) {
        bool writable = true;
        // Building the value does not check the text; dump does, and throws on invalid UTF-8 under
        // its default strict handler.
        try {
            (void)nlohmann::json(text).dump();
        } catch (const nlohmann::json::exception&) {
            writable = false;
        }
        // The failure message needs the replacing handler, or printing a malformed text would
        // itself throw.
        EXPECT_EQ(isValidUtf8(text), writable)
            << nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

TEST(BoundedJson, OnlyBracketsOutsideTextsCountTowardsTheDepth) {
    constexpr JsonLimits limits{40, 2};
    // An escaped quote does not end a text, but the quote after an escaped backslash does, so the
    // brackets in the fourth row count and reach depth 3. Closing brackets lower the depth again,
    // which lets three groups of depth 2 pass. The last row is 42 bytes long.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"([[1]])", std::nullopt},
        {R"({"a":{"b":{}}})", "nested deeper than 2 levels"},
        {R"(["[[[{{{", "\"[[["])", std::nullopt},
        {R"(["\\", [[]]])", "nested deeper than 2 levels"},
        {R"([[]] [[]] [[]])", std::nullopt},
        {"[" + std::string(40, ' ') + "]", "larger than 40 bytes"},
    };
    for (const auto& [bytes, breach] : cases) {
        EXPECT_EQ(jsonLimitBreach(bytes, limits), breach) << bytes;
    }
    // Well-formed JSON, 301 levels deep: the refusal comes from the depth, not the syntax.
    EXPECT_FALSE(dictionaryFromJSONData("{\"a\":" + std::string(300, '[') + std::string(300, ']') + "}"));
}

// Only the entries of the named members of the top-level object count, each distinct key once; the
// bytes after the first entry too many are never read, so what follows it does not matter.
TEST(BoundedJson, ANamedMemberWithTooManyEntriesIsRefusedWhereTheEntryIs) {
    constexpr std::string_view members[] = {"a", "b"};
    const MemberEntryLimit entries{members, 2};
    // The limit holds for each member separately: two entries in a and one in b pass. Arrays,
    // nested members of the same name and a top-level array are not counted. A third key is
    // refused before its value is read, so the row cut off after "3": reports the entries, whereas
    // the last row breaks off before any third key and is "not JSON".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"a":{"x":1,"y":2},"b":{"z":3},"c":{"1":1,"2":2,"3":3}})", ""},
        {R"({"a":{"x":1,"x":2,"x":3,"y":4}})", ""},
        {R"({"a":[1,2,3],"d":{"a":{"1":1,"2":2,"3":3}}})", ""},
        {R"([{"a":{"1":1,"2":2,"3":3}}])", ""},
        {R"({"b":{"1":1,"2":2,"3":3}})", "holding more than 2 entries in b"},
        {R"({"a":{"1":1,"2":2,"3":)", "holding more than 2 entries in a"},
        {R"({"a":{"1":1,"2":2},"a":{"3":3,"4":4,"5":{ no JSON beyond this)",
         "holding more than 2 entries in a"},
        {R"({"a":{"1":1,"2":2}, no JSON)", "not JSON"},
    };
    for (const auto& [bytes, error] : cases) {
        const ParsedJson parsed = parseJsonWithin(bytes, kAnswerJsonLimits, entries);
        EXPECT_EQ(parsed.error, error) << bytes;
        EXPECT_EQ(parsed.value.has_value(), error.empty()) << bytes;
        if (parsed.value) {
            // Counting must not alter what is read: an accepted document equals the library's
            // plain parse, repeated keys included.
            EXPECT_EQ(*parsed.value, nlohmann::json::parse(bytes)) << bytes;
        }
    }
}

}  // namespace
}  // namespace didedor
