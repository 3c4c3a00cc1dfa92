/*
 * Runs RewriteClient against a local double of the rewrite service and checks the pieces handed to
 * the caller, the error that ends a call and the requests the double recorded. A test usually
 * scripts an answer for /api/rewrite and then calls stream(), which waits for the coroutine and
 * turns a thrown error into an Outcome. A script serves one request, so it must be set right
 * before the call it is meant for; without one the double sends its own rewrite, which
 * expectedText recomputes. Tests of cancelling and of translated sentences call the client
 * directly, because stream() takes no cancellation token and keeps only the kind of a transfer
 * error.
 */
#include "AwaitTask.h"
#include "ServiceDoubleFixture.h"

#include "devserver/event_stream.h"
#include "devserver/rewriter.h"
#include "services/NetworkError.h"
#include "services/RewriteClient.h"
#include "services/TransferError.h"
#include "tests/support/EventLoopTurnProbe.h"
#include "tests/support/MarkingTranslator.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tavlen {
namespace {

using devserver::ScriptedResponse;
using devserver::StreamQuirks;

const QString kInput = QStringLiteral("please make this text a little better, thanks");

// Everything one call produced: the pieces in order and how it ended.
struct Outcome {
    QStringList pieces;
    // At most one of the two errors is set, and neither when the call ended normally. Pieces that
    // came before an error are kept beside it.
    std::optional<TransferError::Kind> transferError;
    std::optional<NetworkError> networkError;

    QString text() const { return pieces.join(QString()); }
};

// Quirks with only the members that `set` changes.
template <typename Set>
StreamQuirks quirks(Set set) {
    StreamQuirks result;
    set(result);
    return result;
}

// The double's rewrite of `input`: all of it, or only its first `count` pieces.
QString expectedText(devserver::Tone tone, const QString& input, std::optional<std::size_t> count = {}) {
    const std::vector<std::string> pieces = devserver::rewritePieces(tone, input.toStdString());
    QString text;
    // The inner minimum keeps a count beyond the last piece within range, and no count at all
    // means every piece.
    for (std::size_t i = 0; i < std::min(count.value_or(pieces.size()), pieces.size()); ++i) {
        // Each piece is converted by itself, so it must hold whole UTF-8 characters; half a
        // character would turn into a replacement character.
        text += QString::fromStdString(pieces[i]);
    }
    return text;
}

class RewriteClientTest : public ServiceDoubleFixture {
protected:
    Outcome stream(const QString& input, RewriteTone tone,
                   std::chrono::milliseconds timeout = kDefaultTransferTimeout) {
        const RewriteClient client(baseUrl(), timeout);
        Outcome outcome;
        try {
            // The callback writes to the local outcome by reference, so this relies on awaitTask
            // not returning before the task has ended. An exception of another type is not caught
            // here and fails the test.
            awaitTask(client.streamRewrite(
                input, tone, token(), [&outcome](const QString& piece) { outcome.pieces.append(piece); }));
        } catch (const TransferError& error) {
            outcome.transferError = error.kind();
        } catch (const NetworkError& error) {
            outcome.networkError = error;
        }
        return outcome;
    }

    void scriptStream(const StreamQuirks& quirks) {
        ScriptedResponse response;
        response.stream = quirks;
        control().script("/api/rewrite", {response});
    }
};

TEST_F(RewriteClientTest, StreamsEveryTone) {
    const std::pair<RewriteTone, devserver::Tone> tones[] = {
        {RewriteTone::improvePrompt, devserver::Tone::improvePrompt},
        {RewriteTone::polish, devserver::Tone::polish},
        {RewriteTone::professional, devserver::Tone::professional},
        {RewriteTone::casual, devserver::Tone::casual},
        {RewriteTone::concise, devserver::Tone::concise},
    };
    for (const auto& [tone, doubleTone] : tones) {
        const Outcome outcome = stream(kInput, tone);
        EXPECT_FALSE(outcome.transferError || outcome.networkError) << rawValue(tone).toStdString();
        // The joined text alone would also match a client that collects the whole answer and hands
        // it over once, so the number of pieces is checked separately.
        EXPECT_GT(outcome.pieces.size(), 1) << "the text must arrive in pieces";
        EXPECT_EQ(outcome.text(), expectedText(doubleTone, kInput)) << rawValue(tone).toStdString();
    }
}

TEST_F(RewriteClientTest, SendsTheRequestTheServiceExpects) {
    stream(kInput, RewriteTone::polish);
    const auto requests = control().requests("/api/rewrite");
    // An assertion that ends the test, because front() on an empty list is undefined.
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token().toStdString());
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    // The tone polish travels as fixGrammar, so the name in the enum is not the name in the
    // request. Comparing whole objects also rejects any additional member.
    EXPECT_EQ(body, (QJsonObject{{"input", kInput}, {"tone", "fixGrammar"}, {"stream", true}}));
}

TEST_F(RewriteClientTest, ReadsEveryShapeOfStream) {
    // The umlauts take two bytes each in UTF-8 and the dash three, which gives a split write
    // places to fall inside a character.
    const QString utf8Input = QStringLiteral(u"Grüße aus Köln — schöne Tage, naïve café");
    const QString fullText = expectedText(devserver::Tone::casual, kInput);
    const QString fullUtf8Text = expectedText(devserver::Tone::casual, utf8Input);
    struct Case {
        const char* name;
        StreamQuirks quirks;
        QString input;
        QString text;
    };
    // These shapes all end without an error. With doneAfter = 2 the marker comes after two pieces,
    // and the text is then exactly those two: [DONE] ends the answer normally wherever it stands.
    const std::vector<Case> cases = {
        {"CRLF line ends", quirks([](StreamQuirks& q) { q.crlf = true; }), kInput, fullText},
        {"data: without a space", quirks([](StreamQuirks& q) { q.noSpaceAfterData = true; }), kInput,
         fullText},
        {"other event-stream lines", quirks([](StreamQuirks& q) { q.extraLines = true; }), kInput, fullText},
        {"malformed and empty payloads", quirks([](StreamQuirks& q) { q.malformedLines = true; }), kInput,
         fullText},
        {"[DONE] mid-stream", quirks([](StreamQuirks& q) { q.doneAfter = 2; }), kInput,
         expectedText(devserver::Tone::casual, kInput, 2)},
        {"UTF-8 split across writes", quirks([](StreamQuirks& q) { q.splitUtf8 = true; }), utf8Input,
         fullUtf8Text},
        {"CRLF, no space and split UTF-8 together", quirks([](StreamQuirks& q) {
             // Combined because line splitting, the optional space and the joining of split
             // characters all work on the same bytes, and a change to one can upset another that
             // passes alone.
             q.crlf = true;
             q.noSpaceAfterData = true;
             q.splitUtf8 = true;
         }),
         utf8Input, fullUtf8Text},
    };
    for (const Case& c : cases) {
        scriptStream(c.quirks);
        const Outcome outcome = stream(c.input, RewriteTone::casual);
        EXPECT_FALSE(outcome.transferError || outcome.networkError) << c.name;
        EXPECT_EQ(outcome.text(), c.text) << c.name;
    }
}

TEST_F(RewriteClientTest, RawLinesFromTheService) {
    scriptStream(quirks([](StreamQuirks& q) {
        // The empty content yields no piece, and the third line gives its delta text while the
        // message beside it is ignored. "[DONE]x" is neither the end marker nor JSON, so it is
        // passed over and " three" still arrives. "data:[DONE]" without a space does end the
        // stream, which keeps " never" out.
        q.lines = std::vector<std::string>{
            R"(data: {"choices":[{"delta":{"content":"One"}}]})",
            R"(data: {"choices":[{"delta":{"content":""}}]})",
            R"(data: {"choices":[{"delta":{"role":"x"},"message":{"content":" two"}}]})",
            "event: ping",
            "data: [DONE]x",
            R"(data:{"choices":[{"delta":{"content":" three"}}]})",
            "data:[DONE]",
            R"(data: {"choices":[{"delta":{"content":" never"}}]})",
        };
    }));
    const Outcome outcome = stream(kInput, RewriteTone::concise);
    // The list is compared, not the joined text, because an empty piece handed to the caller would
    // not show once joined.
    EXPECT_EQ(outcome.pieces, (QStringList{"One", " two", " three"}));
}

TEST_F(RewriteClientTest, APieceWithBytesThatAreNotUtf8KeepsItsText) {
    scriptStream(quirks([](StreamQuirks& q) {
        // The middle line is an ordinary literal because a raw one would keep \xFF as four
        // characters. The escape stops at 'o' since that is no hexadecimal digit; a letter from a
        // to f in its place would become part of the number.
        q.lines = std::vector<std::string>{
            R"(data: {"choices":[{"delta":{"content":"One"}}]})",
            "data: {\"choices\":[{\"delta\":{\"content\":\" t\xFFo\"}}]}",
            "data: [DONE]",
        };
    }));
    const Outcome outcome = stream(kInput, RewriteTone::concise);
    EXPECT_FALSE(outcome.transferError || outcome.networkError);
    EXPECT_EQ(outcome.pieces, (QStringList{"One", QStringLiteral(u" t\uFFFDo")}));
}

TEST_F(RewriteClientTest, LineLongerThanTheLimitFailsClearly) {
    scriptStream(
        quirks([](StreamQuirks& q) { q.oversizeLineBytes = static_cast<std::size_t>(kMaxStreamLineBytes); }));
    const Outcome outcome = stream(kInput, RewriteTone::casual);
    // A line over the limit ends the call with an error, unlike a malformed line, which is
    // skipped, and no part of it is handed over as text.
    EXPECT_EQ(outcome.transferError, TransferError::Kind::responseTooLarge);
    EXPECT_TRUE(outcome.pieces.isEmpty());
}

TEST_F(RewriteClientTest, StreamsThatEndBeforeDoneFailAndKeepTheirPieces) {
    const std::string one = R"(data: {"choices":[{"delta":{"content":"One"}}]})";
    const std::string two = R"(data: {"choices":[{"delta":{"content":" two"}}]})";
    struct Case {
        const char* name;
        StreamQuirks quirks;
        QString text;
        std::optional<TransferError::Kind> transferError;
        std::optional<NetworkError> networkError;
    };
    // Only [DONE] proves that an answer is complete, so a clean close is incompleteAnswer even
    // after every piece has arrived. An error in the stream ends the call at once: " two" follows
    // the error object in the third row, yet the text stays "One".
    const std::vector<Case> cases = {
        {"clean end after two pieces", quirks([&](StreamQuirks& q) {
             q.lines = {{one, "", two, ""}};
         }),
         "One two", TransferError::Kind::incompleteAnswer, std::nullopt},
        {"clean end after every piece", quirks([](StreamQuirks& q) { q.omitDone = true; }),
         expectedText(devserver::Tone::casual, kInput), TransferError::Kind::incompleteAnswer, std::nullopt},
        {"error object mid-stream", quirks([&](StreamQuirks& q) {
             q.lines = {{one, R"(data: {"error":{"code":"server_error","message":"The model went away."}})",
                         two, "data: [DONE]"}};
         }),
         "One", std::nullopt, NetworkError::server("The model went away.")},
        {"quota error mid-stream", quirks([&](StreamQuirks& q) {
             // Here the code alone picks the kind, by the same rule as for failed answers:
             // quota_exceeded becomes paymentRequired.
             q.lines = {{one, R"(data: {"error":{"code":"quota_exceeded","message":"No rewrites left."}})"}};
         }),
         "One", std::nullopt, NetworkError::paymentRequired("No rewrites left.")},
        {"error given as a text", quirks([&](StreamQuirks& q) {
             // An error that is a plain string becomes the message itself, with the kind server.
             // An object without a usable message gets the client's own sentence instead, as the
             // last row shows.
             q.lines = {{one, R"(data: {"error":"overloaded"})", two}};
         }),
         "One", std::nullopt, NetworkError::server("overloaded")},
        {"error of another shape",
         quirks([&](StreamQuirks& q) { q.lines = {{R"(data: {"error":{"code":7}})"}}; }), "", std::nullopt,
         NetworkError::server("The rewrite service stopped with an error.")},
    };
    for (const Case& c : cases) {
        scriptStream(c.quirks);
        const Outcome outcome = stream(kInput, RewriteTone::casual);
        EXPECT_EQ(outcome.transferError, c.transferError) << c.name;
        EXPECT_EQ(outcome.networkError, c.networkError) << c.name;
        EXPECT_EQ(outcome.text(), c.text) << c.name;
    }
}

// The program's own sentences for a stream that fails are translated; the service's own words are
// shown as they came.
TEST_F(RewriteClientTest, TheProgramsOwnFailureSentencesAreTranslated) {
    // Has to stay in scope for the whole test, since the sentences are expected in the form that
    // marked() gives.
    const testing::MarkingTranslator translation;
    const RewriteClient client(baseUrl());
    const auto failure = [&](const StreamQuirks& streamQuirks) {
        scriptStream(streamQuirks);
        try {
            awaitTask(client.streamRewrite(kInput, RewriteTone::casual, token(), [](const QString&) {}));
        } catch (const LocalizedError& error) {
            return error.errorDescription();
        }
        // Reached when the stream ends without an error. The empty text then differs from each
        // expected sentence, so an unexpected success fails the comparison.
        return QString();
    };
    EXPECT_EQ(failure(quirks([](StreamQuirks& q) { q.omitDone = true; })),
              testing::MarkingTranslator::marked(
                  QStringLiteral("The connection ended before the rewrite was complete.")));
    EXPECT_EQ(
        failure(quirks([](StreamQuirks& q) { q.lines = {{R"(data: {"error":{"code":7}})"}}; })),
        testing::MarkingTranslator::marked(QStringLiteral("The rewrite service stopped with an error.")));
    // Compared without the mark: text from the service would no longer match if it went through
    // the translator.
    EXPECT_EQ(failure(quirks([](StreamQuirks& q) { q.lines = {{R"(data: {"error":"overloaded"})"}}; })),
              QStringLiteral("overloaded"));
}

TEST_F(RewriteClientTest, ACutStreamFailsHoweverTheCloseArrives) {
    // The cut falls on a chunk boundary; whether the close reaches Qt with the last piece or after
    // it decides how Qt reports it, so several runs meet both reports, on a new connection and on
    // one kept from the complete rewrite before.
    const QString firstTwo = expectedText(devserver::Tone::casual, kInput, 2);
    for (int run = 0; run < 20; ++run) {
        // Odd runs first complete a rewrite, which leaves a connection to reuse. This has to come
        // before scriptStream below, or the complete rewrite would receive the cut answer.
        if (run % 2 == 1) {
            ASSERT_EQ(stream(kInput, RewriteTone::casual).text(),
                      expectedText(devserver::Tone::casual, kInput));
        }
        scriptStream(quirks([](StreamQuirks& q) { q.truncateAfter = 2; }));
        const Outcome outcome = stream(kInput, RewriteTone::casual);
        // The same two pieces and the same error are expected in every run, so the way Qt reports
        // the close must not show in the result.
        EXPECT_EQ(outcome.text(), firstTwo) << "run " << run;
        EXPECT_EQ(outcome.transferError, TransferError::Kind::incompleteAnswer) << "run " << run;
        EXPECT_FALSE(outcome.networkError.has_value()) << "run " << run;
    }
}

TEST_F(RewriteClientTest, StalledStreamTimesOut) {
    scriptStream(quirks([](StreamQuirks& q) { q.stallAfter = 1; }));
    // The double goes silent after one piece, so only the time-out can end this call; 500 ms
    // replaces the default to keep the wait short.
    const Outcome outcome = stream(kInput, RewriteTone::casual, std::chrono::milliseconds(500));
    EXPECT_EQ(outcome.transferError, TransferError::Kind::timedOut);
    // A machine too busy to deliver the first piece within the time-out times out before it.
    EXPECT_LE(outcome.pieces.size(), 1);
}

TEST_F(RewriteClientTest, CancelMidStreamStopsThePieces) {
    // The stall after the second piece keeps the call open, so that the cancel has a waiting
    // stream to interrupt.
    scriptStream(quirks([](StreamQuirks& q) { q.stallAfter = 2; }));
    const RewriteClient client(baseUrl());
    CancellableTask task;
    QStringList pieces;
    bool cancelled = false;
    // The coroutine uses the client, the list and the flag by reference, so they are declared
    // outside it and must live until runTask returns.
    runTask(task, [&](CancellationToken cancel) -> QCoro::Task<> {
        try {
            co_await client.streamRewrite(
                kInput, RewriteTone::casual, token(),
                [&](const QString& piece) {
                    pieces.append(piece);
                    // Equality, not "at least", so the cancel is queued once. Calling cancel()
                    // right here would run it inside the client's own delivery of the piece.
                    if (pieces.size() == 2) {
                        // From the event loop, while the client waits on the stalled stream.
                        QTimer::singleShot(0, [&task] { task.cancel(); });
                    }
                },
                cancel);
        } catch (const TaskCancelled&) {
            // Catching the exception inside the coroutine lets the task end normally, and the flag
            // records that the cancel reached the caller as TaskCancelled rather than as a
            // transfer error.
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(pieces.size(), 2);
    EXPECT_FALSE(task.isRunning());
}

// A long answer that arrives all at once is handed over with a turn of the event loop every few
// pieces: what the caller does with them, a quit and a cancel are not held up until the last
// one, and a cancel stops the stream within those few pieces.
TEST_F(RewriteClientTest, PiecesThatArriveTogetherLeaveTheEventLoopATurnEveryFewPieces) {
    // Must stay well above kPiecesBetweenTurns and above the 10 pieces used below, or neither the
    // turns nor the early stop would be put to the test.
    constexpr int pieceCount = 2000;
    std::string body;
    for (int piece = 0; piece < pieceCount; ++piece) {
        body += "data: " + devserver::pieceEvent(" word") + "\n\n";
    }
    body += "data: [DONE]\n\n";
    ScriptedResponse atOnce;
    // Sent as an ordinary body and not through the stream quirks, so pauses between writes do not
    // give the event loop its turns; they have to come from the client.
    atOnce.body = body;
    atOnce.contentType = "text/event-stream";
    const RewriteClient client(baseUrl());

    control().script("/api/rewrite", {atOnce});
    int pieces = 0;
    testing::EventLoopTurnProbe turns;
    awaitTask(client.streamRewrite(kInput, RewriteTone::casual, token(), [&](const QString&) {
        ++pieces;
        // The probe is told of each piece so that it can find the longest run without a turn of
        // the event loop.
        turns.piece();
    }));
    EXPECT_EQ(pieces, pieceCount);
    // Even the longest run must stay within the limit; an average would hide one long block.
    EXPECT_LE(turns.mostPiecesInARow(), RewriteClient::kPiecesBetweenTurns);

    // The first call used up the script, so the same answer is set again for the cancelled one.
    control().script("/api/rewrite", {atOnce});
    CancellableTask task;
    pieces = 0;
    bool cancelled = false;
    runTask(task, [&](CancellationToken cancel) -> QCoro::Task<> {
        try {
            co_await client.streamRewrite(
                kInput, RewriteTone::casual, token(),
                [&](const QString&) {
                    // The timer is queued at piece 10 but can fire only when the client next gives
                    // the event loop a turn, so some pieces may still follow.
                    if (++pieces == 10) {
                        QTimer::singleShot(0, [&task] { task.cancel(); });
                    }
                },
                cancel);
        } catch (const TaskCancelled&) {
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
    // In the worst case a turn comes right after piece 9 and the next one kPiecesBetweenTurns
    // pieces later, at 9 + kPiecesBetweenTurns, one below this bound.
    EXPECT_LT(pieces, 10 + RewriteClient::kPiecesBetweenTurns);
}

TEST_F(RewriteClientTest, FailedAnswersMapToTheirErrors) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        NetworkError expected;
    };
    // The message alone is as long as the limit, so the JSON around it takes the body over. The
    // last row then expects the fallback text and not a shortened message, while status 402 still
    // decides the kind.
    const std::string hugeMessage(kMaxErrorBodyBytes, 'm');
    // These rows repeat the status and code rules through a real request, with the prefix the
    // client supplies. "body across lines" needs the body of a failed answer to be read as a
    // whole: taken line by line, as a stream is, none of its lines would be valid JSON.
    const std::vector<Case> cases = {
        {"402 with another code", 402, R"({"error":{"code":"server_error","message":"Out of rewrites."}})",
         NetworkError::paymentRequired("Out of rewrites.")},
        {"413 with a payment code", 413, R"({"error":{"code":"quota_exceeded","message":"Quota."}})",
         NetworkError::paymentRequired("Quota.")},
        {"400 input_too_large", 400, R"({"error":{"code":"input_too_large","message":"Too long."}})",
         NetworkError::inputTooLarge("Too long.")},
        {"400 bad_request", 400, R"({"error":{"code":"bad_request","message":"Bad."}})",
         NetworkError::server("Bad.")},
        {"null code", 403, R"({"error":{"code":null,"message":"Verify first."}})",
         NetworkError::server("Verify first.")},
        {"body across lines", 400,
         "{\"error\":\r\n{\"code\":\"input_too_large\",\n\"message\":\"Split.\"}}\n",
         NetworkError::inputTooLarge("Split.")},
        {"code without message", 400, R"({"error":{"code":"quota_exceeded"}})",
         NetworkError::server("Rewrite failed with status 400.")},
        {"500 empty", 500, "", NetworkError::server("Rewrite failed with status 500.")},
        {"413 empty", 413, "", NetworkError::inputTooLarge("Rewrite failed with status 413.")},
        {"402 empty", 402, "", NetworkError::paymentRequired("Rewrite failed with status 402.")},
        {"bytes that are not UTF-8", 400,
         "{\"error\":{\"code\":\"input_too_large\",\"message\":\"Too \xFFlong.\"}}",
         NetworkError::inputTooLarge(QStringLiteral(u"Too \uFFFDlong."))},
        {"body over the limit", 402, R"({"error":{"code":"x","message":")" + hugeMessage + R"("}})",
         NetworkError::paymentRequired("Rewrite failed with status 402.")},
    };
    for (const Case& c : cases) {
        // A new response for each row, so that nothing set for one row carries over to the next.
        ScriptedResponse response;
        response.status = c.status;
        response.body = c.body;
        control().script("/api/rewrite", {response});
        const Outcome outcome = stream(kInput, RewriteTone::casual);
        // Ends the test when no error came, because the next line dereferences the optional.
        ASSERT_TRUE(outcome.networkError.has_value()) << c.name;
        EXPECT_EQ(*outcome.networkError, c.expected) << c.name << ": " << outcome.networkError->what();
        // The body of a failed answer must never reach the caller as rewritten text.
        EXPECT_TRUE(outcome.pieces.isEmpty()) << c.name;
    }
}

TEST_F(RewriteClientTest, TransferFailuresBeforeAnAnswer) {
    // A connection that closes before any answer fails the rewrite; it is never sent again, for the
    // service may have counted it already. The next rewrite goes out as usual.
    ScriptedResponse drop;
    drop.drop = true;
    control().script("/api/rewrite", {drop});
    const Outcome dropped = stream(kInput, RewriteTone::casual);
    EXPECT_EQ(dropped.transferError, TransferError::Kind::connectionLost);
    EXPECT_TRUE(dropped.pieces.isEmpty());
    // One recorded request shows that the dropped one was not repeated. The count runs on through
    // the test, so the next rewrite brings it to 2.
    EXPECT_EQ(control().requests("/api/rewrite").size(), 1u);
    // The drop was scripted for one request only, so the double answers this one with its usual
    // rewrite.
    EXPECT_FALSE(stream(kInput, RewriteTone::casual).pieces.isEmpty());
    EXPECT_EQ(control().requests("/api/rewrite").size(), 2u);

    // Nothing listens on the port of a stopped server.
    devserver::DevServer stopped;
    // The server is started just to learn a port that was free, and stopped before the client
    // connects; the address has to be built in between, while start() returns the port.
    const QUrl unreachable(QString::fromStdString("http://127.0.0.1:" + std::to_string(stopped.start())));
    stopped.stop();
    // A client of its own is needed because stream() connects to the running double.
    const RewriteClient client(unreachable);
    try {
        awaitTask(client.streamRewrite(kInput, RewriteTone::casual, token(), [](const QString&) {}));
        // Records a failure and leaves the test; it does not throw by default, so the handler
        // below sees only errors from the client.
        FAIL() << "a stream without a server succeeded";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.kind(), TransferError::Kind::cannotConnect);
    }
}

}  // namespace
}  // namespace tavlen
