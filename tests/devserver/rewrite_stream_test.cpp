// The rewrite stream: a deterministic rewrite per tone streamed word by word, the error answers
// in the service's error body, and the quota it counts.
#include <nlohmann/json.hpp>

#include "tests/devserver/event_stream_reader.h"

namespace tavlen::devserver::testing {
namespace {

// Has something for the tones to change: a lower-case start and "i", a doubled "the", a filler
// word and no final full stop. The line break must survive in each tone, and casual returns the
// text unchanged.
constexpr const char* sample = "hey i really want the the stuff, thanks\nsee you";

struct ToneCase {
    const char* tone;
    const char* expected;
};

class RewriteStreamTest : public DevServerTest {};

TEST_F(RewriteStreamTest, EachToneStreamsItsRewriteWordByWordAndEndsWithDone) {
    const ToneCase cases[] = {
        {"improvePrompt",
         "Task: Hey I really want the stuff, thanks\nsee you.\nAnswer clearly, step by step."},
        {"fixGrammar", "Hey I really want the stuff, thanks\nsee you."},
        {"professional", "Hello I really want the material, thank you\nsee you."},
        {"casual", "hey i really want the the stuff, thanks\nsee you"},
        {"concise", "Hey I want the stuff, thanks\nsee you."},
    };
    const std::string session = token();
    for (const ToneCase& tone : cases) {
        SCOPED_TRACE(tone.tone);
        const auto first = rewrite(session, sample, tone.tone);
        ASSERT_EQ(first->status, 200);
        EXPECT_EQ(first->get_header_value("Content-Type"), "text/event-stream");
        const StreamReading reading = readEventStream(first->body);
        EXPECT_EQ(reading.text(), tone.expected);
        EXPECT_TRUE(reading.sawDone);
        // More than five pieces shows that the text came in parts and not as one event.
        EXPECT_GT(reading.pieces.size(), 5u);
        // The ending is 14 characters long: 6 for "data: ", 6 for "[DONE]" and 2 line breaks.
        // Nothing may follow it.
        EXPECT_EQ(first->body.substr(first->body.size() - 14), "data: [DONE]\n\n");
        // The same request must give the same bytes, so nothing in the stream may vary from call
        // to call, such as an id or a time.
        EXPECT_EQ(rewrite(session, sample, tone.tone)->body, first->body);
    }
}

struct RefusalCase {
    const char* name;
    UserUpdate user;
    bool signedIn;
    const char* input;
    const char* tone;
    int status;
    const char* code;
};

// Like the helpers below, sets one field and leaves the others unset, so the update changes
// nothing else. No id is given, so it applies to the default user.
UserUpdate withQuotaRemaining(std::int64_t remaining) {
    UserUpdate update;
    update.quotaRemaining = remaining;
    return update;
}

UserUpdate withStatus(const char* status) {
    UserUpdate update;
    update.status = status;
    return update;
}

UserUpdate withMaxInput(std::int64_t characters) {
    UserUpdate update;
    update.maxInputChars = characters;
    return update;
}

UserUpdate unverified() {
    UserUpdate update;
    update.emailVerified = false;
    return update;
}

TEST_F(RewriteStreamTest, RefusalsCarryTheServiceErrorBody) {
    const RefusalCase cases[] = {
        {"no token", {}, false, "text", "casual", 401, "unauthorized"},
        {"quota used up", withQuotaRemaining(0), true, "text", "casual", 402, "quota_exceeded"},
        {"plan not active", withStatus("past_due"), true, "text", "casual", 402, "payment_required"},
        {"over the plan's length", withMaxInput(5), true, "abcdef", "casual", 413, "input_too_large"},
        {"e-mail unverified", unverified(), true, "text", "casual", 403, "email_not_verified"},
        {"tone case name", {}, true, "text", "polish", 400, "bad_request"},
        {"only whitespace", {}, true, " \n\t", "casual", 400, "bad_request"},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // Reset comes first so that one row's limits do not reach the next, then the row's update,
        // and only then is a token issued. Rows with an empty update run with the default user as
        // it is.
        server.control().reset();
        server.control().updateUser(refusal.user);
        const auto result = rewrite(refusal.signedIn ? token() : "not-a-token", refusal.input, refusal.tone);
        EXPECT_EQ(result->status, refusal.status);
        const auto body = nlohmann::json::parse(result->body, nullptr, false);
        EXPECT_EQ(body["error"]["code"], refusal.code);
        EXPECT_TRUE(body["error"]["message"].is_string());
    }
}

TEST_F(RewriteStreamTest, LengthLimitCountsCharactersNotBytes) {
    server.control().updateUser(withMaxInput(5));
    // Each é takes two bytes in UTF-8, so five of them are 10 bytes and still pass a limit of 5;
    // six are refused.
    EXPECT_EQ(rewrite(token(), "ééééé", "casual")->status, 200);
    EXPECT_EQ(rewrite(token(), "éééééé", "casual")->status, 413);
}

TEST_F(RewriteStreamTest, CompletedRewritesUseUpTheQuota) {
    // With 49 used and 1 left, one rewrite moves both counters by one, to 50 and 0, and the next
    // is refused with 402.
    UserUpdate update = withQuotaRemaining(1);
    update.quotaUsed = 49;
    server.control().updateUser(update);
    const std::string session = token();

    EXPECT_EQ(rewrite(session, sample, "concise")->status, 200);
    // Copies the billing data, so the values stay as they were before the refused call.
    const Billing billing = *server.control().user(ServiceState::defaultUserId)->billing;
    EXPECT_EQ(billing.quotaRemaining, 0);
    EXPECT_EQ(billing.quotaUsed, 50);

    const auto refused = rewrite(session, sample, "concise");
    EXPECT_EQ(refused->status, 402);
    // Only the finished rewrite is on record; the refused one adds nothing.
    EXPECT_EQ(server.control().rewrites().size(), 1u);
}

}  // namespace
}  // namespace tavlen::devserver::testing
