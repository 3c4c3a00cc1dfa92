// The analytics service of the double over HTTP: what it refuses, the batch limit, and its
// control endpoints.
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "tests/devserver/event_stream_reader.h"

namespace tavlen::devserver::testing {
namespace {

// Builds one event whose name is the sole thing that varies. The uuid and timestamp are fixed, so
// events in a batch share a uuid, and the tests rely on the double keeping such duplicates rather
// than merging them.
nlohmann::json event(const std::string& name) {
    return {{"event", name},
            {"distinct_id", "user-1"},
            {"uuid", "0190a0b0-0000-7000-8000-000000000001"},
            {"timestamp", "2026-03-01T12:00:00.000Z"},
            {"properties", nlohmann::json::object()}};
}

// Names the events by position, so batchOf(3) holds e0, e1 and e2. The three top-level keys make
// up a batch the double accepts; tests copy this and break one thing at a time.
nlohmann::json batchOf(std::size_t count) {
    nlohmann::json events = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) {
        events.push_back(event("e" + std::to_string(i)));
    }
    return {{"api_key", "token"}, {"batch", events}, {"sent_at", "2026-03-01T12:00:00.000Z"}};
}

std::string gzipped(const std::string& text) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own zlib
    // wrapper, which is what Content-Encoding: gzip promises. This has to come before
    // deflateBound, whose answer depends on the stream's settings.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the compressed text can take, so the single deflate call
    // with Z_FINISH below has room to finish and needs no loop. The string is cut to total_out
    // afterwards.
    std::string output(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

class AnalyticsDoubleTest : public DevServerTest {
protected:
    // The flag sets the header and compresses the body together, so the two agree. A test that
    // wants them to disagree has to post by itself.
    httplib::Result postBatch(const std::string& body, bool gzip) {
        httplib::Headers headers;
        if (gzip) {
            headers.emplace("Content-Encoding", "gzip");
        }
        return http->Post("/batch", headers, gzip ? gzipped(body) : body, "application/json");
    }
};

TEST_F(AnalyticsDoubleTest, AGzippedBatchIsKeptDecodedAndMalformedOnesAreRefused) {
    EXPECT_EQ(postBatch(batchOf(2).dump(), true)->status, 200);
    const auto uploads = server.control().analytics().uploads("batch");
    ASSERT_EQ(uploads.size(), 1u);
    // The flag tells how the upload travelled, while the count of two events below shows that the
    // body was unpacked and parsed.
    EXPECT_TRUE(uploads[0].gzipped);
    EXPECT_EQ(server.control().analytics().batchEvents().size(), 2u);

    // Each bad body breaks one rule: not JSON at all, an unknown top-level key, an event without
    // its uuid. They are sent properly gzipped, so the 400 comes from the content and not from the
    // encoding.
    nlohmann::json extraKey = batchOf(1);
    extraKey["extra"] = 1;
    nlohmann::json eventWithoutUuid = batchOf(1);
    eventWithoutUuid["batch"][0].erase("uuid");
    for (const std::string& body : {std::string("not json"), extraKey.dump(), eventWithoutUuid.dump()}) {
        EXPECT_EQ(postBatch(body, true)->status, 400) << body;
    }
    httplib::Headers claimsGzip = {{"Content-Encoding", "gzip"}};
    // The header says gzip but the bytes are plain JSON. Only an error status is asked for here,
    // not a particular one.
    EXPECT_GE(http->Post("/batch", claimsGzip, batchOf(1).dump(), "application/json")->status, 400);
    // Called without a kind, uploads() would also show a refused body kept under another kind. The
    // one left is the good batch from the start.
    EXPECT_EQ(server.control().analytics().uploads().size(), 1u);
}

TEST_F(AnalyticsDoubleTest, BatchesAboveTheLimitGet413UntilItIsLifted) {
    ASSERT_EQ(http->Put("/__control/analytics/batch-limit", R"({"maxEvents":2})", "application/json")->status,
              204);
    // The limit is inclusive: with maxEvents 2, three events are refused and two pass. After null
    // lifts it, the same three events are accepted.
    EXPECT_EQ(postBatch(batchOf(3).dump(), true)->status, 413);
    EXPECT_EQ(postBatch(batchOf(2).dump(), true)->status, 200);
    ASSERT_EQ(
        http->Put("/__control/analytics/batch-limit", R"({"maxEvents":null})", "application/json")->status,
        204);
    EXPECT_EQ(postBatch(batchOf(3).dump(), true)->status, 200);
}

TEST_F(AnalyticsDoubleTest, AnAnswerBodySetOverHttpIsEveryAnalyticsAnswerUntilLifted) {
    // Valid JSON nested 100,000 levels deep, 200,000 characters in all. It travels as a string
    // inside the control request, so that request stays shallow, and the answers are compared as
    // text without parsing them.
    const std::string nested = std::string(100'000, '[') + std::string(100'000, ']');
    ASSERT_EQ(http->Put("/__control/analytics/answer-body", nlohmann::json{{"body", nested}}.dump(),
                        "application/json")
                  ->status,
              204);
    const auto batch = postBatch(batchOf(1).dump(), true);
    EXPECT_EQ(batch->status, 200);
    EXPECT_EQ(batch->body, nested);
    EXPECT_EQ(server.control().analytics().batchEvents().size(), 1u) << "the upload is still kept";
    const auto flags = http->Post("/flags?v=2", R"({"api_key":"t","distinct_id":"u"})", "application/json");
    EXPECT_EQ(flags->status, 200);
    EXPECT_EQ(flags->body, nested);
    EXPECT_EQ(http->Get("/array/token/config")->body, nested);

    ASSERT_EQ(http->Put("/__control/analytics/answer-body", R"({"body":null})", "application/json")->status,
              204);
    // With the override gone the default configuration is served again. Comparing parsed values
    // keeps key order and spacing out of the check.
    EXPECT_EQ(nlohmann::json::parse(http->Get("/array/token/config")->body),
              (nlohmann::json{{"hasFeatureFlags", true}}));
}

TEST_F(AnalyticsDoubleTest, FlagsAndRemoteConfigurationServeWhatControlSet) {
    // The double braces around beta make an object with one key; with a single pair,
    // nlohmann::json would build the array ["beta", true].
    const nlohmann::json flags = {{"featureFlags", {{"beta", true}}},
                                  {"featureFlagPayloads", nlohmann::json::object()}};
    ASSERT_EQ(http->Put("/__control/analytics/flags", flags.dump(), "application/json")->status, 204);
    ASSERT_EQ(
        http->Put("/__control/analytics/remote-config", R"({"hasFeatureFlags":false})", "application/json")
            ->status,
        204);

    const auto answer = http->Post("/flags?v=2", R"({"api_key":"t","distinct_id":"u"})", "application/json");
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(nlohmann::json::parse(answer->body), flags);
    // The two refusals each lack one thing the accepted request above had: first the v=2 query,
    // then distinct_id.
    EXPECT_EQ(http->Post("/flags", R"({"api_key":"t","distinct_id":"u"})", "application/json")->status, 400);
    EXPECT_EQ(http->Post("/flags?v=2", R"({"api_key":"t"})", "application/json")->status, 400);
    EXPECT_EQ(nlohmann::json::parse(http->Get("/array/token/config")->body),
              (nlohmann::json{{"hasFeatureFlags", false}}));

    // Reset must bring back the default true, which also shows that the false read before came
    // from the control call.
    ASSERT_EQ(http->Post("/__control/reset")->status, 204);
    EXPECT_EQ(nlohmann::json::parse(http->Get("/array/token/config")->body),
              (nlohmann::json{{"hasFeatureFlags", true}}));
}

TEST_F(AnalyticsDoubleTest, LogsNeedTheTokenAndUploadsCanBeReadBackOverHttp) {
    const std::string logs = R"({"resourceLogs":[]})";
    EXPECT_EQ(http->Post("/i/v1/logs", logs, "application/json")->status, 401);
    EXPECT_EQ(http->Post("/i/v1/logs?token=t", logs, "application/json")->status, 200);
    const std::string snapshot = nlohmann::json::array({event("$snapshot")}).dump();
    EXPECT_EQ(http->Post("/s/", snapshot, "application/json")->status, 400);  // no api_key

    // The kind filter leaves one entry although two log posts were made, so the one refused with
    // 401 was not kept.
    const auto read = http->Get("/__control/analytics/uploads?kind=logs");
    // Plain auto copies the array out, because the parsed document is a temporary that is gone
    // after this statement.
    const auto uploads = nlohmann::json::parse(read->body)["uploads"];
    ASSERT_EQ(uploads.size(), 1u);
    // The body is handed back as JSON, not as a string holding JSON, so it is compared with the
    // parsed logs.
    EXPECT_EQ(uploads[0]["body"], nlohmann::json::parse(logs));
    EXPECT_EQ(uploads[0]["gzipped"], false);
}

}  // namespace
}  // namespace tavlen::devserver::testing
