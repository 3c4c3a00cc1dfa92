// The rewrite stream: POST /api/rewrite with {"input","tone","stream"} and a bearer token, answered
// with "data:" events word by word and "[DONE]".
#include <algorithm>

#include "devserver/connection.h"
#include "devserver/event_stream.h"
#include "devserver/rewriter.h"
#include "devserver/router.h"
#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

// Answers the error and returns false when the user may not rewrite this input.
bool admit(const User& user, const std::string& input, httplib::Response& response) {
    // The first check that fails picks the answer, so an inactive plan with no quota left reports
    // payment_required, not quota_exceeded.
    if (!user.emailVerified) {
        sendError(response, 403, "email_not_verified", "Verify your email before rewriting text.");
        return false;
    }
    // A user without billing data has no quota or length limit here.
    if (!user.billing) {
        return true;
    }
    const Billing& billing = *user.billing;
    if (billing.status != "active") {
        sendError(response, 402, "payment_required",
                  "Your plan is not active. Update your billing to keep rewriting.");
        return false;
    }
    if (billing.quotaRemaining <= 0) {
        sendError(response, 402, "quota_exceeded",
                  "You have used all the rewrites of your plan for this month.");
        return false;
    }
    // Counted in code points, not bytes, and the limit itself still passes: with maxInputChars
    // 500, 500 characters go through and 501 do not.
    if (characterCount(input) > billing.maxInputChars) {
        sendError(response, 413, "input_too_large",
                  "This text is too long for your plan: at most " + std::to_string(billing.maxInputChars) +
                      " characters.");
        return false;
    }
    return true;
}

// `count` pieces: `pieces` again and again, each time after a space, or only the first of them.
std::vector<std::string> repeatedTo(const std::vector<std::string>& pieces, int count) {
    std::vector<std::string> repeated;
    // With {"Hi", " all."} and count 5 this gives "Hi", " all.", " Hi", " all.", " Hi": the first
    // piece carries no separator, so each repeat of it gets a space. A count of zero or less gives
    // an empty list. For a positive count pieces must not be empty, which rewrite() ensures by
    // turning away input without words.
    for (std::size_t next = 0; std::ssize(repeated) < count; next = (next + 1) % pieces.size()) {
        repeated.push_back(next == 0 && !repeated.empty() ? " " + pieces[0] : pieces[next]);
    }
    return repeated;
}

RewriteRecord recordOf(const std::string& tone, const std::string& input,
                       const std::vector<std::string>& pieces, TimePoint now) {
    // Joined first, since characters and words are counted over the whole output with its
    // separators.
    std::string output;
    for (const std::string& piece : pieces) {
        output += piece;
    }
    RewriteRecord record;
    record.tone = tone;
    record.inputCharCount = characterCount(input);
    record.outputCharCount = characterCount(output);
    record.inputWordCount = wordCount(input);
    record.outputWordCount = wordCount(output);
    record.createdAt = now;
    return record;
}

void rewrite(const ServiceContext& context, const httplib::Request& request, httplib::Response& response,
             const StreamQuirks& quirks) {
    const std::optional<User> user = signedInUser(context.state, request, response);
    if (!user) {
        return;
    }
    const std::optional<nlohmann::json> body = jsonObjectBody(request);
    const std::optional<std::string> input = body ? stringMember(*body, "input") : std::nullopt;
    const std::optional<std::string> toneName = body ? stringMember(*body, "tone") : std::nullopt;
    if (!input || !toneName) {
        sendError(response, 400, "bad_request", "A rewrite needs an \"input\" text and a \"tone\".");
        return;
    }
    const std::optional<Tone> tone = toneFromRawValue(*toneName);
    if (!tone) {
        sendError(response, 400, "bad_request", "Unknown tone \"" + *toneName + "\".");
        return;
    }
    if (wordCount(*input) == 0) {
        sendError(response, 400, "bad_request", "There is no text to rewrite.");
        return;
    }
    if (!admit(*user, *input, response)) {
        return;
    }
    EventStreamPlan plan;
    plan.pieces = rewritePieces(*tone, *input);
    // Done before the record is built below, so that its output counts match the repeated text.
    if (quirks.words) {
        plan.pieces = repeatedTo(plan.pieces, *quirks.words);
    }
    plan.quirks = quirks;
    plan.pace = context.pace;
    // The record is built now, while plan.pieces is still filled, so createdAt is the time of the
    // request and not of the last piece. state refers to the service's own object, not to the
    // context, and must outlive the stream.
    plan.onAllPiecesWritten = [&state = context.state, userId = user->id,
                               record = recordOf(*toneName, *input, plan.pieces, context.state.now())] {
        state.recordRewrite(userId, record);
    };
    response.set_header("Cache-Control", "no-cache");
    // httplib runs this provider after the handler has returned, so it owns the plan and the
    // connection's ports instead of pointing into the request. One call writes the whole stream.
    // done() sends the closing chunk, while returning false ends the connection without it, so the
    // client can tell a cut stream from a complete one.
    response.set_chunked_content_provider(
        "text/event-stream", [plan = std::move(plan), &gate = context.gate, connection = portsOf(request)](
                                 std::size_t, httplib::DataSink& sink) {
            const bool complete =
                writeEventStream(sink, plan, gate, [connection] { return clientHasLeft(connection); });
            if (complete) {
                sink.done();
            }
            return complete;
        });
}

}  // namespace

void addRewriteRoutes(Router& router, ServiceContext context) {
    router.post("/api/rewrite",
                [context](const httplib::Request& request, httplib::Response& response,
                          const StreamQuirks& quirks) { rewrite(context, request, response, quirks); });
}

}  // namespace tavlen::devserver
