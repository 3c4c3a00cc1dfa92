// The three uploads against the live service double: URLs, headers, gzip bodies and how each
// answer becomes an upload outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/endpoint_url.h"
#include "tests/DideDor/api_test_support.h"

namespace didedor::testing {
namespace {

// The upload is awaited before the double is asked what it received, so the checks below see a
// finished request. The double hands over the body already parsed, so the compression shows only
// in its flag and in the Content-Encoding header.
TEST_F(ApiTest, BatchIsGzippedWithExactlyItsThreeKeysAndTheFixedHeaders) {
    const auto api = makeApi();
    const std::vector<DideDorEvent> events = {makeEvent("first"), makeEvent("second")};

    const DideDorUploadInfo info = uploadBatch(*api, events);

    EXPECT_EQ(info.statusCode, 200);
    EXPECT_FALSE(info.error);
    const auto uploads = server.control().analytics().uploads("batch");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].gzipped);
    const nlohmann::json& body = uploads[0].body;
    // The count closes the set: with api_key, sent_at and batch each checked below, a size of 3
    // leaves no room for a fourth key.
    EXPECT_EQ(body.size(), 3u);
    EXPECT_EQ(body["api_key"], kToken);
    // Only the form of the time is checked, as its value is the client's own clock at sending.
    EXPECT_TRUE(toISO8601Date(body["sent_at"].get<std::string>()));
    ASSERT_EQ(body["batch"].size(), 2u);
    // The first event is known by its uuid and the second by its name, which together show that
    // the list keeps its order.
    EXPECT_EQ(body["batch"][0]["uuid"], events[0].uuid.toString());
    EXPECT_EQ(body["batch"][1]["event"], "second");

    const auto request = server.control().requests("/batch").at(0);
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("User-Agent"), "didedor-ios/3.66.1");
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(request.header("Content-Encoding"), "gzip");
}

TEST_F(ApiTest, AnEmptyEventListIsStillSent) {
    const auto api = makeApi();
    EXPECT_EQ(uploadBatch(*api, {}).statusCode, 200);
    const auto uploads = server.control().analytics().uploads("batch");
    ASSERT_EQ(uploads.size(), 1u);
    // In nlohmann::json a null does not equal an empty array, so the key must hold a real list
    // even when there is nothing to send.
    EXPECT_EQ(uploads[0].body["batch"], nlohmann::json::array());
}

TEST_F(ApiTest, SnapshotEventsEachCarryTheProjectToken) {
    const auto api = makeApi();
    const Awaited<DideDorUploadInfo> info;
    api->snapshot({makeEvent("$snapshot"), makeEvent("$snapshot")},
                  [info](DideDorUploadInfo result) { info.set(std::move(result)); });
    EXPECT_EQ(info.wait()->statusCode, 200);
    const auto uploads = server.control().analytics().uploads("snapshot");
    ASSERT_EQ(uploads.size(), 1u);
    // Here the body is the list itself, with no object around it as a batch has, so the token has
    // no place beside the events and must sit in each one.
    ASSERT_EQ(uploads[0].body.size(), 2u);
    for (const auto& event : uploads[0].body) {
        EXPECT_EQ(event["api_key"], kToken);
    }
}

TEST_F(ApiTest, LogsGoToTheLogsEndpointWithTheTokenInTheQuery) {
    const auto api = makeApi();
    const Awaited<DideDorUploadInfo> info;
    // The list is spelled json::array because nlohmann guesses between object and array when it is
    // given bare braces.
    const nlohmann::json payload = {{"resourceLogs", nlohmann::json::array({{{"resource", {}}}})}};
    api->logs(payload, [info](DideDorUploadInfo result) { info.set(std::move(result)); });
    EXPECT_EQ(info.wait()->statusCode, 200);
    const auto request = server.control().requests("/i/v1/logs").at(0);
    EXPECT_EQ(request.query.at("token"), kToken);
    // Comparing the whole body shows that the payload travels unchanged and that the token is not
    // added to it as well.
    EXPECT_EQ(server.control().analytics().uploads("logs").at(0).body, payload);
}

// The three uploads, each of one record, and where they go.
struct Upload {
    // The name under which the double files what it received; it also labels failures.
    const char* kind;
    // Without the query, since the double's scripts and recorded requests are looked up by path
    // alone.
    std::string path;
    // Empty, or starting with its question mark, so that it can be put straight after the path.
    std::string query;
    std::function<void(DideDorApi&, DideDorApi::UploadCompletion)> send;
};

// `token`: the project token, which the logs endpoint takes in its query.
std::vector<Upload> everyUpload(const std::string& token) {
    return {
        {"batch", "/batch", "",
         [](DideDorApi& api, DideDorApi::UploadCompletion done) {
             api.batch({makeEvent("e")}, std::move(done));
         }},
        {"snapshot", "/s/", "",
         [](DideDorApi& api, DideDorApi::UploadCompletion done) {
             api.snapshot({makeEvent("$snapshot")}, std::move(done));
         }},
        {"logs", "/i/v1/logs", "?token=" + token,
         [](DideDorApi& api, DideDorApi::UploadCompletion done) {
             api.logs({{"resourceLogs", nlohmann::json::array({{{"resource", {}}}})}}, std::move(done));
         }},
    };
}

// Does for each kind of upload what uploadBatch does for batches. When no completion comes in
// time, the wait has already failed the test, and the empty outcome lets the caller's checks run
// on.
DideDorUploadInfo uploadOnce(DideDorApi& api, const Upload& upload) {
    const Awaited<DideDorUploadInfo> info;
    upload.send(api, [info](DideDorUploadInfo result) { info.set(std::move(result)); });
    return info.wait().value_or(DideDorUploadInfo{});
}

// A host that moved answers an upload 301 or 302: the records must reach where it points, since a
// request without them there could answer 2xx (and the batch be deleted undelivered) or 4xx (and
// the batch be dropped).
TEST_F(ApiTest, AnUploadRedirectedBy301Or302ArrivesWithItsBody) {
    const auto api = makeApi();
    for (const int status : {301, 302}) {
        for (const Upload& upload : everyUpload(kToken)) {
            SCOPED_TRACE(std::string(upload.kind) + ", " + std::to_string(status));
            // The counts below are for one round only. Without the reset, the 302 round of an
            // upload would find four requests on its path, two of them left from the 301 round.
            server.control().reset();
            // Only the first request is redirected: the script holds one answer, and the request
            // that follows it to the same path gets the double's usual 200. The target repeats the
            // query because the logs endpoint needs its token there too.
            script(upload.path, {redirectTo(server.baseUrl() + upload.path + upload.query, status)});
            EXPECT_EQ(uploadOnce(*api, upload).statusCode, 200);
            const auto requests = server.control().requests(upload.path);
            ASSERT_EQ(requests.size(), 2u);
            // Many HTTP clients turn a POST into a GET without a body after a 301 or 302, so the
            // method is checked as well as the count.
            EXPECT_EQ(requests[1].method, "POST");
            EXPECT_EQ(requests[1].header("Content-Encoding"), "gzip");
            EXPECT_EQ(server.control().analytics().uploads(upload.kind).size(), 1u);
        }
    }
}

// A host that answers what no HTTP client reads (another service on the port, a broken proxy) has
// not refused the request for its address: the records stay for another try rather than being
// dropped as a request that can never be formed.
TEST_F(ApiTest, AnAnswerThatIsNotHttpIsWorthAnotherTry) {
    const auto api = makeApi();
    // In turn: no status line at all, an HTTP version that does not exist, and a status that is
    // not a number.
    for (const char* raw : {"hello\n", "HTTP/9.9 200 OK\r\n\r\n", "HTTP/1.1 abc\r\n\r\n"}) {
        for (const Upload& upload : everyUpload(kToken)) {
            SCOPED_TRACE(std::string(upload.kind) + ", " + raw);
            script(upload.path, {rawAnswer(raw)});
            const DideDorUploadInfo info = uploadOnce(*api, upload);
            // Nothing was read as an answer, so there is no status to judge by and the error alone
            // decides what becomes of the records.
            EXPECT_FALSE(info.statusCode);
            ASSERT_TRUE(info.error);
            EXPECT_EQ(info.error->code, DideDorUrlErrorCode::badServerResponse);
            EXPECT_FALSE(info.error->isPermanent());
        }
    }
}

TEST(EndpointUrlTest, JoinsTheHostPathAndTheEndpointWithOneSlash) {
    struct Case {
        const char* host;
        const char* endpoint;
        const char* query;
        const char* expected;
    };
    // Beyond plain joining, the rows fix that the host's own query is left out, that runs of
    // slashes shrink to one ("//a//" and "//flags" give "/a/flags"), and that the closing slash of
    // "/s/" stays.
    const Case cases[] = {
        {"https://ingest.example", "/batch", "", "https://ingest.example/batch"},
        {"https://ingest.example/base/", "/batch", "", "https://ingest.example/base/batch"},
        {"https://ingest.example/base?region=eu", "/batch", "", "https://ingest.example/base/batch"},
        {"https://ingest.example", "/s/", "", "https://ingest.example/s/"},
        {"https://ingest.example", "s/", "", "https://ingest.example/s/"},
        {"https://ingest.example//a//", "//flags", "v=2", "https://ingest.example/a/flags?v=2"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(endpointUrl(test.host, test.endpoint, test.query), test.expected) << test.host;
    }
    // The bracket of the IPv6 address is never closed, so no URL can be built and the result is
    // empty.
    EXPECT_FALSE(endpointUrl("http://[::1", "/batch"));
}

TEST_F(ApiTest, RetryAfterIsReadFromEveryAnswerAsSecondsOrADate) {
    const auto api = makeApi();
    const auto inNinetySeconds = std::chrono::system_clock::now() + std::chrono::seconds(90);
    const std::time_t when = std::chrono::system_clock::to_time_t(inNinetySeconds);
    char date[64];
    // HTTP dates are in GMT, hence gmtime and not localtime.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&when));
    struct Case {
        int status;
        std::string header;
        std::optional<double> low, high;
    };
    // The date may come out below 90 seconds, since it holds whole seconds and time passes before
    // the answer is read: 89.2 is a good result, and 85 leaves room for a slow machine. A negative
    // number or a word gives no delay at all, not a delay of zero.
    const Case cases[] = {
        {204, "120", 120, 120},
        {503, date, 85, 91},
        {503, "-5", std::nullopt, std::nullopt},
        {429, "soon", std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        script("/batch", {answer(test.status, test.header)});
        const DideDorUploadInfo info = uploadBatch(*api, {makeEvent("e")});
        EXPECT_EQ(info.statusCode, test.status);
        if (!test.low) {
            EXPECT_FALSE(info.retryAfter) << test.header;
            continue;
        }
        ASSERT_TRUE(info.retryAfter) << test.header;
        EXPECT_GE(*info.retryAfter, *test.low);
        EXPECT_LE(*info.retryAfter, *test.high);
    }
}

// A refusal's line tells what its body holds: the object, or, for a body longer than an upload's
// answer is read, its text as far as it was read; a body that holds no object, nothing.
TEST_F(ApiTest, ARefusalsLineTellsItsBodyAlsoWhenItWasCutAtTheCap) {
    const auto api = makeApi();
    // 35 bytes of opening, 71680 of filler and 2 of closing make 71717, which is over the cap of
    // 65536. The line shows the first 200 of the bytes read, so it counts 65536 - 200 = 65336
    // more, not what the full body had left.
    const std::string longBody =
        R"({"error":"batch refused","detail":")" + std::string(size_t{70} << 10, 'x') + "\"}";
    struct Case {
        const char* name;
        std::string body;
        std::string told;
    };
    const Case cases[] = {
        {"an object", R"({"error":"batch refused"})", R"(body: {"error":"batch refused"})"},
        {"an object longer than 64 KiB", longBody,
         "body (cut at 65536 bytes): " + longBody.substr(0, 200) + "… (65336 more bytes)"},
        {"no object", "Bad Request", "body: nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("/batch", {answerBody(400, c.body)});
        setDebugLogEnabled(true);
        ::testing::internal::CaptureStderr();
        // The captured text is taken as soon as the completion arrives, so the client has to write
        // its line before it calls the completion.
        const DideDorUploadInfo info = uploadBatch(*api, {makeEvent("e")});
        const std::string log = ::testing::internal::GetCapturedStderr();
        setDebugLogEnabled(false);
        EXPECT_EQ(info.statusCode, 400);
        // The full stop and line end are part of the search, so nothing may follow the told body
        // on its line.
        EXPECT_NE(log.find("[DideDor] Error sending to batch API: status: 400, " + c.told + ".\n"),
                  std::string::npos)
            << log.substr(0, 400);
    }
}

// A host on which no endpoint can be built never reaches the client: the configuration puts the
// default host in its place (DideDorConfig's tests).
TEST_F(ApiTest, NoAnswerIsATransportErrorWorthAnotherTry) {
    const auto api = makeApi();
    // One dropped connection is enough: a client that tried again by itself would meet the usual
    // 200 and report that instead.
    script("/batch", {droppedConnection()});
    const DideDorUploadInfo dropped = uploadBatch(*api, {makeEvent("e")});
    EXPECT_FALSE(dropped.statusCode);
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(dropped.error->code, DideDorUrlErrorCode::networkConnectionLost);
    EXPECT_FALSE(dropped.error->isPermanent());
}

TEST_F(ApiTest, AStoppedServiceIsAConnectionFailure) {
    // Made while the service still runs, since the client's address is taken from it.
    const auto api = makeApi();
    server.stop();
    const DideDorUploadInfo info = uploadBatch(*api, {makeEvent("e")});
    ASSERT_TRUE(info.error);
    EXPECT_EQ(info.error->code, DideDorUrlErrorCode::cannotConnectToHost);
}

TEST_F(ApiTest, InvalidUtf8InAnEventIsSentWithReplacementCharacters) {
    const auto api = makeApi();
    DideDorEvent event = makeEvent("typed");
    // The literal is split because a hex escape takes every hex digit after it: unsplit, "\xfe"
    // would swallow the "cd". Neither 0xff nor 0xfe can occur in UTF-8, and nlohmann's dump throws
    // on such bytes unless told to replace them.
    event.properties["text"] = std::string(
        "ab\xff\xfe"
        "cd");
    EXPECT_EQ(uploadBatch(*api, {event}).statusCode, 200);
    const auto uploads = server.control().analytics().uploads("batch");
    ASSERT_EQ(uploads.size(), 1u);
    // EF BF BD is U+FFFD in UTF-8, here once for each bad byte, with the text around them
    // untouched.
    EXPECT_EQ(uploads[0].body["batch"][0]["properties"]["text"],
              "ab\xEF\xBF\xBD\xEF\xBF\xBD"
              "cd");
}

}  // namespace
}  // namespace didedor::testing
