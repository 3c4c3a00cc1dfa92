// Scripted answers and the request record, over HTTP as other processes use them and from C++.
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "tests/devserver/event_stream_reader.h"

namespace tavlen::devserver::testing {
namespace {

// Sets nothing but the stream quirks and leaves the rest of the response at its defaults. Tests
// that script from C++ use it, while ControlTest::script goes over HTTP.
ScriptedResponse streamScript(const StreamQuirks& quirks) {
    ScriptedResponse response;
    response.stream = quirks;
    return response;
}

// Posts a rewrite and hands each part of the body to onData as it arrives.
httplib::Result receiveRewrite(httplib::Client& client, const std::string& token, const std::string& body,
                               std::function<bool(const char*, std::size_t)> onData) {
    // The request is built by hand so that a content receiver can be attached to a POST. With a
    // receiver the body goes to onData and not into the result, so callers gather it themselves.
    httplib::Request request;
    request.method = "POST";
    request.path = "/api/rewrite";
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    request.body = body;
    // Drops the offset and total length that httplib also passes. Returning true keeps the
    // transfer going; false would cancel it. Since send blocks until the transfer ends, callbacks
    // may hold references to the caller's locals.
    request.content_receiver = [onData = std::move(onData)](const char* data, std::size_t length,
                                                            std::uint64_t,
                                                            std::uint64_t) { return onData(data, length); };
    return client.send(request);
}

class ControlTest : public DevServerTest {
protected:
    // Queues the responses for one path; each later request to that path takes the next one. It
    // returns void because ASSERT_EQ can only be used in a function that does.
    void script(const std::string& path, const nlohmann::json& responses) {
        const auto result =
            http->Post("/__control/script", nlohmann::json{{"path", path}, {"responses", responses}}.dump(),
                       "application/json");
        ASSERT_EQ(result->status, 204) << result->body;
    }
};

TEST_F(ControlTest, ScriptedAnswerReplacesTheEndpointOnceThenItAnswersItself) {
    // Two answers are queued, so the third request below reaches the real endpoint and gets its
    // 200. The second entry has no body, which must come out as an empty one.
    script("/api/native/me",
           {{{"status", 503}, {"retryAfter", "7"}, {"body", {{"error", {{"message", "Down"}}}}}},
            {{"status", 500}}});
    const std::string session = token();

    const auto first = http->Get("/api/native/me", bearer(session));
    EXPECT_EQ(first->status, 503);
    EXPECT_EQ(first->get_header_value("Retry-After"), "7");
    EXPECT_EQ(nlohmann::json::parse(first->body)["error"]["message"], "Down");

    const auto second = http->Get("/api/native/me", bearer(session));
    EXPECT_EQ(second->status, 500);
    EXPECT_TRUE(second->body.empty());

    EXPECT_EQ(http->Get("/api/native/me", bearer(session))->status, 200);
}

TEST_F(ControlTest, DroppedConnectionAndRedirect) {
    script("/api/native/poll",
           {{{"drop", true}}, {{"redirect", "http://127.0.0.1:1/elsewhere"}, {"status", 307}}});
    const auto dropped = http->Post("/api/native/poll", "{}", "application/json");
    // A false result means no HTTP answer arrived at all, so there is no status to look at.
    EXPECT_FALSE(dropped);

    const auto redirected = http->Post("/api/native/poll", "{}", "application/json");
    ASSERT_TRUE(redirected);
    // httplib does not follow redirects unless told to, so the 307 itself is seen and nothing
    // connects to the Location address.
    EXPECT_EQ(redirected->status, 307);
    EXPECT_EQ(redirected->get_header_value("Location"), "http://127.0.0.1:1/elsewhere");
}

// One quirk and its two sides: what the reader must make of the stream, and what the raw body must
// and must not hold. The raw checks prove the quirk really was on the wire, since a correct reader
// hides it.
struct QuirkCase {
    const char* name;
    nlohmann::json stream;
    const char* expectedText;
    bool expectDone;
    const char* rawMustContain;
    const char* rawMustNotContain;
};

TEST_F(ControlTest, StreamQuirksBendTheWireButNotWhatACorrectReaderGets) {
    // This is the fixGrammar answer to the input below, with a capital and a full stop added. The
    // table keeps pointers into this string and into oversize, so both must outlive it and stay
    // unchanged.
    const std::string full = "Hey café crème.";
    const std::string oversize = std::string(3000, 'x') + full;
    // Some rows need working out. With words 7 the three-word answer repeats as 3 + 3 + 1, ending
    // in "Hey". With doneAfter 2 the reader stops after "Hey café", though "crème." still follows
    // in the raw body. The raw lines row replaces the stream completely, so "café" must not
    // appear.
    const QuirkCase cases[] = {
        {"crlf", {{"crlf", true}}, full.c_str(), true, "\r\n\r\n", "}\n"},
        {"no space", {{"noSpaceAfterData", true}}, full.c_str(), true, "data:{", "data: "},
        {"extra lines", {{"extraLines", true}}, full.c_str(), true, "event: message\nid: 1\ndata: ", ""},
        {"malformed", {{"malformedLines", true}}, full.c_str(), true, "data: {\"choices\": [\n", ""},
        {"no done", {{"omitDone", true}}, full.c_str(), false, "", "[DONE]"},
        {"done mid-stream", {{"doneAfter", 2}}, "Hey café", true, "crème.", ""},
        {"more words", {{"words", 7}}, "Hey café crème. Hey café crème. Hey", true, "", ""},
        {"fewer words", {{"words", 2}}, "Hey café", true, "", "crème"},
        {"split character", {{"splitUtf8", true}}, full.c_str(), true, "", ""},
        {"oversize line", {{"oversizeLineBytes", 3000}}, oversize.c_str(), true, "", ""},
        {"raw lines",
         {{"lines", {"data: {\"choices\":[{\"message\":{\"content\":\"own\"}}]}", "", "data:[DONE]"}}},
         "own",
         true,
         "\"message\"",
         "café"},
    };
    const std::string session = token();
    for (const QuirkCase& quirk : cases) {
        SCOPED_TRACE(quirk.name);
        // One answer is scripted per row and the single rewrite uses it up, so no quirk carries
        // over into the next row.
        script("/api/rewrite", {{{"stream", quirk.stream}}});
        const auto result = rewrite(session, "hey café crème", "fixGrammar");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        const StreamReading reading = readEventStream(result->body);
        EXPECT_EQ(reading.text(), quirk.expectedText);
        EXPECT_EQ(reading.sawDone, quirk.expectDone);
        EXPECT_NE(result->body.find(quirk.rawMustContain), std::string::npos);
        // An empty text is found at position 0 of any body, so rows that forbid nothing have to
        // skip this check. The check above passes for the same reason when a row requires nothing.
        if (*quirk.rawMustNotContain != '\0') {
            EXPECT_EQ(result->body.find(quirk.rawMustNotContain), std::string::npos);
        }
    }
}

TEST_F(ControlTest, TruncatedStreamFailsTheTransferAfterItsPieces) {
    StreamQuirks truncate;
    truncate.truncateAfter = 2;
    server.control().script("/api/rewrite", {streamScript(truncate)});
    std::string received;
    const auto result = receiveRewrite(*http, token(), R"({"input":"one two three","tone":"casual"})",
                                       [&](const char* data, std::size_t length) {
                                           received.append(data, length);
                                           return true;
                                       });
    // The transfer breaks off, so the result is an error, yet the two pieces sent before the cut
    // have already reached the callback. Of "one two three" that leaves "one two".
    EXPECT_FALSE(result);
    EXPECT_EQ(readEventStream(received).text(), "one two");
    // A stream cut short does not count as a rewrite.
    EXPECT_TRUE(server.control().rewrites().empty());
}

TEST_F(ControlTest, StalledStreamGoesOnWhenReleased) {
    StreamQuirks stall;
    stall.stallAfter = 1;
    server.control().script("/api/rewrite", {streamScript(stall)});
    std::string received;
    const auto result = receiveRewrite(*http, token(), R"({"input":"one two","tone":"casual"})",
                                       [&](const char* data, std::size_t length) {
                                           received.append(data, length);
                                           // The release has to come from inside the callback,
                                           // because this thread is blocked in send until the
                                           // stream ends. All text so far is read again each time,
                                           // since a read may stop in the middle of an event.
                                           if (readEventStream(received).pieces.size() == 1) {
                                               server.control().releaseStalls();
                                           }
                                           return true;
                                       });
    ASSERT_TRUE(result);
    EXPECT_EQ(readEventStream(received).text(), "one two");
}

// The answer is made when the hold ends: a change made while it is held shows in it.
TEST_F(ControlTest, AHeldAnswerComesOnceReleased) {
    script("/api/native/me", {{{"hold", true}}});
    const std::string session = token();
    // The held request needs its own thread, as this one must stay free to change the user and end
    // the hold.
    auto answer =
        std::async(std::launch::async, [&] { return http->Get("/api/native/me", bearer(session)); });
    // Waits until the server has recorded the request, so the rename below surely happens during
    // the hold. The wait_for call serves as the 10 ms pause between looks and also catches an
    // answer that comes too early.
    while (server.control().requests("/api/native/me").empty()) {
        ASSERT_NE(answer.wait_for(std::chrono::milliseconds(10)), std::future_status::ready)
            << "answered while held";
    }
    UserUpdate renamed;
    renamed.name = "Renamed While Held";
    server.control().updateUser(renamed);
    server.control().releaseStalls();
    const auto result = answer.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(nlohmann::json::parse(result->body)["user"]["name"], "Renamed While Held");
}

TEST_F(ControlTest, StopEndsAStalledStream) {
    StreamQuirks stall;
    stall.stallAfter = 1;
    server.control().script("/api/rewrite", {streamScript(stall)});
    std::string received;
    std::promise<void> firstPiece;
    bool told = false;  // the reader's own: the piece may come in more than one read
    httplib::Client client = patientClient(server.port());
    const std::string session = token();
    std::thread reader([&] {
        const auto result = receiveRewrite(client, session, R"({"input":"one two","tone":"casual"})",
                                           [&](const char* data, std::size_t length) {
                                               received.append(data, length);
                                               // A promise can be set only once and a second
                                               // set_value throws, so exchange lets just the first
                                               // read through.
                                               if (!std::exchange(told, true)) {
                                                   firstPiece.set_value();
                                               }
                                               return true;
                                           });
        EXPECT_FALSE(result);
    });
    // The server is stopped either way, so the reader always ends.
    EXPECT_EQ(firstPiece.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "no piece arrived";
    // Stop comes before join, because the stall is never released and the reader would otherwise
    // sit until its read timeout. The received text is looked at only after join, when no other
    // thread writes to it.
    server.stop();
    reader.join();
    EXPECT_EQ(readEventStream(received).text(), "one");
}

TEST_F(ControlTest, RequestsAreRecordedWithHeadersQueryAndBody) {
    const std::string session = token();
    http->Get("/api/native/usage?timeZone=Europe%2FBerlin", bearer(session));
    rewrite(session, "hello", "casual");

    // The path filter leaves out the usage request, so exactly one entry is expected.
    const auto answer = http->Get("/__control/requests?path=/api/rewrite");
    const nlohmann::json requests = nlohmann::json::parse(answer->body)["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    // Over HTTP the header names come as lower-case keys, while header() in C++ finds the same
    // value under "Authorization".
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer " + session);
    // The recorded body is a string with the request's raw text, so it needs a parse of its own.
    EXPECT_EQ(nlohmann::json::parse(requests[0]["body"].get<std::string>())["tone"], "casual");

    const std::vector<RecordedRequest> usage = server.control().requests("/api/native/usage");
    ASSERT_EQ(usage.size(), 1u);
    // The query is stored decoded: %2F has become a slash.
    EXPECT_EQ(usage[0].query.at("timeZone"), "Europe/Berlin");
    EXPECT_EQ(usage[0].header("Authorization"), "Bearer " + session);

    EXPECT_EQ(http->Delete("/__control/requests")->status, 204);
    // The record is empty even right after the DELETE, so control requests do not enter it.
    EXPECT_TRUE(server.control().requests().empty());
}

TEST_F(ControlTest, ControlChangesUsersAndIssuesSessionsOverHttp) {
    const auto user = http->Put("/__control/user",
                                R"({"id":"user-9","quotaRemaining":0,"emailVerified":false,)"
                                R"("upgradeUrl":"mailto:billing@example.com"})",
                                "application/json");
    ASSERT_EQ(user->status, 200);
    EXPECT_EQ(nlohmann::json::parse(user->body)["billing"]["quotaRemaining"], 0);
    EXPECT_EQ(nlohmann::json::parse(user->body)["billing"]["upgradeUrl"], "mailto:billing@example.com");

    const auto session = http->Post("/__control/session", R"({"userId":"user-9"})", "application/json");
    ASSERT_EQ(session->status, 200);
    const std::string issued = nlohmann::json::parse(session->body)["token"];
    // This user has no quota left and an unverified e-mail. The answer is 403 and not the 402 of a
    // used-up quota, so the e-mail check comes first.
    EXPECT_EQ(rewrite(issued, "hello", "casual")->status, 403);

    // A value of the wrong type is refused with 400.
    EXPECT_EQ(http->Put("/__control/user", R"({"quotaRemaining":"many"})", "application/json")->status, 400);
    EXPECT_EQ(http->Post("/__control/reset", "", "application/json")->status, 204);
    // Reset also removes users added through control, not just changes to existing ones.
    EXPECT_FALSE(server.control().user("user-9"));
}

}  // namespace
}  // namespace tavlen::devserver::testing
