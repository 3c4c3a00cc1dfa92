/*
 * Runs the sign-in and account client over real HTTP against an in-process service double, and
 * once against a bare socket. A test may script the answers of a path; they are used up in order,
 * after which the double answers by itself. The calls are coroutines that awaitTask drives to a
 * result or a rethrown exception, so failures are checked by type: a NetworkError for a refusal by
 * the service, a TransferError for a broken or redirected transfer, a DecodingError for a body
 * that does not fit. The recorded requests show what was really sent.
 */
#include "AwaitTask.h"
#include "ServiceDoubleFixture.h"

#include "model/JsonDecoding.h"
#include "services/NativeAuthClient.h"
#include "services/NetworkError.h"
#include "services/Pkce.h"
#include "services/RewriteClient.h"
#include "services/TransferError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

namespace tavlen {
namespace {

using devserver::ScriptedResponse;

// Takes the body by value and moves it on; the fields not set here keep the double's defaults, and
// a test that needs another content type changes it afterwards.
ScriptedResponse answer(int status, std::string body) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// A body that is not a JSON object gives an empty object here, so the comparison fails instead of
// the parsing.
QJsonObject jsonBody(const devserver::RecordedRequest& request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Its user and token differ from those of the double, so a test can tell a scripted session from a
// real one.
const std::string kSessionBody =
    R"({"token":"scripted","expiresAt":"2025-04-01T00:00:00Z","shouldShowOnboarding":false,
    "user":{"id":"u9","name":"N","email":"n@example.test","emailVerified":true}})";

class NativeAuthClientTest : public ServiceDoubleFixture {
protected:
    // Returns a new client each time, often as a temporary that is gone before its call has ended.
    // The tests thus rely on a running call needing nothing from the client object.
    NativeAuthClient client() const { return NativeAuthClient(baseUrl()); }

    // What the browser does: opens the sign-in page, which approves at once and redirects to the
    // app's callback URL with the code.
    QString approveInBrowser(const QString& state, const QString& verifier) {
        // The page gets only the challenge derived from the verifier. The verifier itself is sent
        // later, with poll or exchange, where the service can compare the two.
        QUrl url = endpointUrl(baseUrl(), QStringLiteral("/login"));
        url.setQuery(QUrlQuery{{QStringLiteral("state"), state},
                               {QStringLiteral("code_challenge"), pkce::codeChallenge(verifier)}});
        QNetworkRequest request(url);
        // The answer wanted is the redirect itself: its Location header carries the code, and
        // following it would lose that.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        const ReplyPtr reply(sharedNetworkAccessManager().get(request));
        // The body is of no interest; reading it to the end is the way to wait for the reply
        // before its header is read.
        awaitTask(readBody(reply.get(), kMaxResponseBodyBytes, CancellationToken()));
        const QUrl callback = reply->header(QNetworkRequest::LocationHeader).toUrl();
        return QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
    }
};

// State and verifier tie the steps together: the same pair is used for the early poll, the
// approval and the exchange.
TEST_F(NativeAuthClientTest, BrowserSignInThroughPollAndExchange) {
    const QString state = pkce::randomUrlSafeString(16);
    const QString verifier = pkce::randomUrlSafeString(32);

    EXPECT_FALSE(awaitTask(client().poll(state, verifier)).has_value())
        << "pending before the browser approves";
    const QString code = approveInBrowser(state, verifier);
    ASSERT_FALSE(code.isEmpty());
    const NativeSessionPayload session = awaitTask(client().exchange(code, state, verifier));
    EXPECT_FALSE(session.token.isEmpty());
    EXPECT_EQ(session.user.id, QStringLiteral("user-1"));
    // The token from the exchange must work at once and lead to the same user the exchange
    // reported.
    EXPECT_EQ(awaitTask(client().me(session.token)).user, session.user);

    const auto exchange = control().requests("/api/native/exchange").at(0);
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.header("Content-Type"), "application/json");
    // There is no session yet during an exchange, so no Authorization header may go out; an absent
    // header reads as empty here.
    EXPECT_EQ(exchange.header("Authorization"), "");
    // Whole objects are compared, so an extra field in the body would fail as well.
    EXPECT_EQ(jsonBody(exchange),
              (QJsonObject{{"code", code}, {"state", state}, {"code_verifier", verifier}}));
    EXPECT_EQ(jsonBody(control().requests("/api/native/poll").at(0)),
              (QJsonObject{{"state", state}, {"code_verifier", verifier}}));
}

TEST_F(NativeAuthClientTest, PollAndExchangeReadStatusesDifferently) {
    // Both answers carry the same complete session, so only the status can make the difference.
    control().script("/api/native/poll", {answer(202, kSessionBody), answer(200, kSessionBody)});
    EXPECT_FALSE(awaitTask(client().poll("s", "v")).has_value()) << "202 is pending whatever the body";
    EXPECT_EQ(awaitTask(client().poll("s", "v"))->token, QStringLiteral("scripted"));
    control().script("/api/native/exchange", {answer(202, kSessionBody)});
    // The same 202 that means pending to poll is a success to exchange, whose body is then
    // decoded.
    EXPECT_EQ(awaitTask(client().exchange("c", "s", "v")).user.id, QStringLiteral("u9"));
}

TEST_F(NativeAuthClientTest, AccountCallsWithTheToken) {
    const NativeUserPayload onboarded = awaitTask(client().completeOnboarding(token()));
    EXPECT_FALSE(onboarded.shouldShowOnboarding);
    // Asks again, to show that the service kept the change and did not merely echo it in the first
    // answer.
    EXPECT_FALSE(awaitTask(client().me(token())).shouldShowOnboarding);

    const QUuid first = QUuid::createUuid();
    // Only the first claim of an account is true. The second uses a new id, so it is refused for
    // the account and not as a repeat of the same id.
    EXPECT_TRUE(awaitTask(client().claimFirstRewrite(token(), first)));
    EXPECT_FALSE(awaitTask(client().claimFirstRewrite(token(), QUuid::createUuid())));
    const auto claim = control().requests("/api/native/analytics/first-rewrite-completed").at(0);
    EXPECT_EQ(claim.header("Authorization"), "Bearer " + token().toStdString());
    EXPECT_EQ(claim.header("Content-Type"), "application/json");
    const QString sent = jsonBody(claim).value(QStringLiteral("completionId")).toString();
    // The id goes out in lower case without braces: 32 hex digits and 4 hyphens make the 36
    // characters checked next.
    EXPECT_EQ(sent, first.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(sent.size(), 36);

    awaitTask(client().logout(token()));
    EXPECT_EQ(control().requests("/api/native/logout").at(0).method, "POST");
    // Logging out has to end the token at the service, not just in the client, so the same token
    // is tried once more.
    try {
        awaitTask(client().me(token()));
        FAIL() << "a revoked token still works";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::server);
    }
}

// The default status 307 is one that keeps method and body; a test names another where the status
// matters.
ScriptedResponse redirectTo(const std::string& location, int status = 307) {
    ScriptedResponse redirect;
    redirect.status = status;
    redirect.redirect = location;
    return redirect;
}

// Redirects on the service's own host are followed, again and again, with several calls in flight
// at once: Qt 6.4, left to follow them itself, mixed up the answers of such calls, which stalled a
// call for good or crashed the process in its decompression. The answers come without content
// encoding. A POST keeps its method and body through a 307 or 308, the rewrite's stream included.
TEST_F(NativeAuthClientTest, RedirectsOnTheServicesOwnHostAreFollowedAgainAndAgain) {
    const std::string root = baseUrl().toString().toStdString();
    const std::string me = root + "/api/native/me";
    constexpr int rounds = 25;
    constexpr int callsAtOnce = 8;
    for (int round = 0; round < rounds; ++round) {
        std::vector<ScriptedResponse> redirects;
        for (int call = 0; call < callsAtOnce; ++call) {
            // Half of the calls get a 302 and half a 307; for a GET both lead to another GET.
            redirects.push_back(redirectTo(me, call % 2 == 0 ? 302 : 307));
        }
        control().script("/api/native/me", redirects);
        std::vector<QCoro::Task<NativeUserPayload>> calls;
        for (int call = 0; call < callsAtOnce; ++call) {
            // A task starts running when it is made, so all eight are under way before the first
            // is awaited. While one is awaited, the loop also carries the others forward.
            calls.push_back(client().me(token()));
        }
        for (QCoro::Task<NativeUserPayload>& call : calls) {
            // Each call must get a whole answer of its own; the round in the message helps with a
            // failure that shows only now and then.
            ASSERT_EQ(awaitTask(std::move(call)).user.id, "user-1") << "round " << round;
        }
    }
    const std::vector<devserver::RecordedRequest> arrived = control().requests("/api/native/me");
    // Each call arrives twice, once to be redirected and once at the target: 2 * 25 * 8 = 400
    // requests.
    EXPECT_GE(arrived.size(), std::size_t{2 * rounds * callsAtOnce});
    for (const devserver::RecordedRequest& request : arrived) {
        // Checked on every request, so a followed redirect must repeat the header and not only the
        // first attempt carry it.
        ASSERT_EQ(request.header("Accept-Encoding"), "identity");
    }

    // Two redirects in a row for one call: the poll arrives three times, and the third is answered
    // by the double itself, with pending.
    control().script("/api/native/poll", {redirectTo(root + "/api/native/poll", 307),
                                          redirectTo(root + "/api/native/poll", 308)});
    EXPECT_FALSE(awaitTask(client().poll("state", "verifier")).has_value()) << "pending";
    control().script("/api/rewrite", {redirectTo(root + "/api/rewrite", 307)});
    QString rewritten;
    awaitTask(
        RewriteClient(baseUrl()).streamRewrite("make this better", RewriteTone::casual, token(),
                                               [&rewritten](const QString& piece) { rewritten += piece; }));
    // The double sends the text back, so equal text shows that the body came through the redirect
    // and that no piece was streamed twice.
    EXPECT_EQ(rewritten, "make this better");
    for (const char* path : {"/api/native/poll", "/api/rewrite"}) {
        const std::vector<devserver::RecordedRequest> posts = control().requests(path);
        ASSERT_FALSE(posts.empty());
        for (const devserver::RecordedRequest& post : posts) {
            EXPECT_EQ(post.method, "POST") << path;
            // Each repeat is compared with the first request, which was sent before any redirect.
            EXPECT_EQ(post.body, posts.front().body) << path;
        }
    }
}

// A redirect must not hand the session's token, or a sign-in's code and verifier, to another
// place, and the call says why it failed: another host, another port, https instead of http, or
// the same machine by another name all count as another place. A POST that a redirect would turn
// into a GET, and redirects without end, are not followed either.
TEST_F(NativeAuthClientTest, ARedirectElsewhereIsRefusedAndReceivesNoSecret) {
    // Both doubles run for the whole test, so a call that is wrongly followed does arrive and is
    // recorded.
    devserver::DevServer otherHost({.address = "127.0.0.2"});
    otherHost.start();
    devserver::DevServer otherPort;
    otherPort.start();
    const std::string port = std::to_string(baseUrl().port());
    // Each place differs from the service in one respect that counts, and the path stays the same,
    // so the address alone must cause the refusal.
    const struct Place {
        const char* name;
        std::string root;
        devserver::DevServer* server;  // none where nothing can receive the call
    } places[] = {
        {"another host", otherHost.baseUrl(), &otherHost},
        {"another port", otherPort.baseUrl(), &otherPort},
        {"https on the same host", "https://127.0.0.1:" + port, nullptr},
        {"the same machine by another name", "http://localhost:" + port, nullptr},
    };
    // Made once up front, so that the requests recorded elsewhere can be searched for it.
    const QString verifier = pkce::randomUrlSafeString(32);
    // The calls return different types; wrapping each in a coroutine without a result lets one
    // loop run them all.
    struct Call {
        std::string path;
        std::function<QCoro::Task<>()> run;
    };
    // One GET with a token, one POST with the code and verifier in its body, and one streamed POST
    // with a token. The checks after the loops pick from this list by position, so its order
    // matters.
    const std::vector<Call> calls = {
        {"/api/native/me", [&]() -> QCoro::Task<> { co_await client().me(token()); }},
        {"/api/native/exchange",
         [&]() -> QCoro::Task<> { co_await client().exchange("code", "state", verifier); }},
        {"/api/rewrite",
         [&]() -> QCoro::Task<> {
             co_await RewriteClient(baseUrl()).streamRewrite("text", RewriteTone::casual, token(),
                                                             [](const QString&) {});
         }},
    };
    // Expects the refusal and its text. Only TransferError is caught, so an exception of another
    // type ends the test as a failure.
    const auto expectNotFollowed = [](const Call& call) {
        try {
            awaitTask(call.run());
            ADD_FAILURE() << "the redirected call succeeded";
        } catch (const TransferError& error) {
            EXPECT_EQ(error.kind(), TransferError::Kind::redirectNotFollowed);
            EXPECT_EQ(error.errorDescription(),
                      "The server redirected to an address that Tavlen Text does not follow.");
        }
    };
    for (const Place& place : places) {
        for (const Call& call : calls) {
            SCOPED_TRACE(place.name + (" " + call.path));
            // A scripted answer serves one request, so it is set again for each pair of place and
            // call.
            control().script(call.path, {redirectTo(place.root + call.path, 301)});
            expectNotFollowed(call);
            if (place.server) {
                for (const devserver::RecordedRequest& arrived :
                     place.server->control().requests(call.path)) {
                    // Passes when nothing arrived; if something did, it must hold neither the
                    // token nor the verifier.
                    EXPECT_EQ(arrived.header("Authorization"), "");
                    EXPECT_EQ(arrived.body.find(verifier.toStdString()), std::string::npos);
                }
            }
        }
    }

    const std::string root = baseUrl().toString().toStdString();
    // The address is the service's own, so only the 302 can be the reason: it would turn this POST
    // into a GET.
    control().script("/api/native/exchange", {redirectTo(root + "/api/native/exchange", 302)});
    expectNotFollowed(calls.at(1));
    // One redirect more than the limit, each pointing back to the same path, so the call has to
    // give up by count. Being a GET on the same host, it has no other reason to be refused.
    control().script("/api/native/me",
                     std::vector<ScriptedResponse>(kMaxRedirects + 1, redirectTo(root + "/api/native/me")));
    expectNotFollowed(calls.at(0));
}

// The zone is read back from the decoded query. In Etc/GMT+5 the plus must be sent escaped,
// because a bare plus in a query can be read as a blank.
TEST_F(NativeAuthClientTest, UsageSendsTheTimeZoneAndReadsBothDateForms) {
    const UsageStats stats = awaitTask(client().usage(token(), QStringLiteral("Europe/Berlin")));
    EXPECT_GE(stats.summary.totalRewrites, 0);
    awaitTask(client().usage(token(), QStringLiteral("Etc/GMT+5")));
    const auto requests = control().requests("/api/native/usage");
    EXPECT_EQ(requests.at(0).method, "GET");
    EXPECT_EQ(requests.at(0).query.at("timeZone"), "Europe/Berlin");
    EXPECT_EQ(requests.at(1).query.at("timeZone"), "Etc/GMT+5");

    // Fills in a complete report around the given date, so that the date is the one thing that can
    // make decoding fail.
    const auto report = [](const std::string& createdAt) {
        return R"({"billing":null,"summary":{"totalRewrites":1,"todayRewrites":1,"last7DaysRewrites":1,
            "last30DaysRewrites":1,"inputCharCount":5,"outputCharCount":4,"inputWordCount":1,"outputWordCount":1,
            "netCharDelta":-1},"tones":[],"days":[],"recent":[{"id":"r","tone":"casual","inputCharCount":5,
            "outputCharCount":4,"inputWordCount":1,"outputWordCount":1,"netCharDelta":-1,"createdAt":")" +
               createdAt + R"("}]})";
    };
    control().script("/api/native/usage",
                     {answer(200, report("2025-03-01T12:34:56Z")),
                      answer(200, report("2025-03-01T12:34:56.789Z")), answer(200, report("2025-03-01"))});
    // The expected moment is given in UTC, as the Z in the scripted dates says.
    const QDateTime noon(QDate(2025, 3, 1), QTime(12, 34, 56), Qt::UTC);
    EXPECT_EQ(awaitTask(client().usage(token(), "UTC")).recent.at(0).createdAt, noon);
    // The second answer has a fraction, .789, which must be kept as 789 milliseconds and not cut
    // off.
    EXPECT_EQ(awaitTask(client().usage(token(), "UTC")).recent.at(0).createdAt, noon.addMSecs(789));
    // The third answer holds a day without a time, which must be an error and not be taken as
    // midnight.
    try {
        awaitTask(client().usage(token(), "UTC"));
        FAIL() << "a bare date decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Invalid ISO 8601 date."));
    }
}

TEST_F(NativeAuthClientTest, FailuresAndDecodingErrors) {
    struct Case {
        const char* name;
        ScriptedResponse response;
        NetworkError expected;
    };
    // The first two rows have no body, so the text is built from the status. The next two take the
    // service's own message, and there the code payment_required decides the kind although the
    // status is 403, not 402. In the last row the stray byte 0xE9 becomes one replacement
    // character and the message survives.
    const Case cases[] = {
        {"402 empty", answer(402, ""), NetworkError::paymentRequired("Request failed with status 402.")},
        {"503 empty", answer(503, ""), NetworkError::server("Request failed with status 503.")},
        {"service message", answer(401, R"({"error":{"code":"unauthorized","message":"Sign in again."}})"),
         NetworkError::server("Sign in again.")},
        {"payment code", answer(403, R"({"error":{"code":"payment_required","message":"Upgrade."}})"),
         NetworkError::paymentRequired("Upgrade.")},
        {"bytes that are not UTF-8",
         answer(400, "{\"error\":{\"code\":\"bad_request\",\"message\":\"caf\xE9\"}}"),
         NetworkError::server(QStringLiteral(u"caf\uFFFD"))},
    };
    for (const Case& c : cases) {
        control().script("/api/native/me", {c.response});
        try {
            awaitTask(client().me(token()));
            ADD_FAILURE() << c.name << " succeeded";
        } catch (const NetworkError& error) {
            // Compares the whole error, so both its kind and its text have to match.
            EXPECT_EQ(error, c.expected) << c.name;
        }
    }

    // A web page sent with status 200 is not a refusal by the service, so it must surface as a
    // decoding failure.
    ScriptedResponse html = answer(200, "<html><body>Hello</body></html>");
    html.contentType = "text/html";
    control().script("/api/native/me", {html});
    EXPECT_THROW(awaitTask(client().me(token())), DecodingError);

    // Logging out needs no body: an empty 204 is a success, where me would have nothing to decode.
    control().script("/api/native/logout", {answer(204, "")});
    EXPECT_NO_THROW(awaitTask(client().logout(token())));
    // Text where a boolean belongs must fail; reading it as false would report a first rewrite as
    // a later one.
    control().script("/api/native/analytics/first-rewrite-completed",
                     {answer(200, R"({"isFirstRewrite":"yes"})")});
    EXPECT_THROW(awaitTask(client().claimFirstRewrite(token(), QUuid::createUuid())), DecodingError);
}

// A dropped connection leaves open whether the service counted the claim. Sent again, a claim that
// had counted would be answered as not the first, so the failure goes to the caller instead.
TEST_F(NativeAuthClientTest, AClaimWhoseConnectionDropsIsNotSentAgain) {
    ScriptedResponse drop;
    drop.drop = true;
    control().script("/api/native/analytics/first-rewrite-completed", {drop});
    try {
        awaitTask(client().claimFirstRewrite(token(), QUuid::createUuid()));
        FAIL() << "a dropped claim succeeded";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.kind(), TransferError::Kind::connectionLost);
    }
    // One recorded request after the failure shows that no layer below repeated it either.
    EXPECT_EQ(control().requests("/api/native/analytics/first-rewrite-completed").size(), 1u);
    // The script is used up, so this claim gets a normal answer. The count of two below is the
    // dropped request and this one.
    EXPECT_NO_THROW(awaitTask(client().claimFirstRewrite(token(), QUuid::createUuid())));
    EXPECT_EQ(control().requests("/api/native/analytics/first-rewrite-completed").size(), 2u);
}

TEST_F(NativeAuthClientTest, CancellationAbortsTheCall) {
    ScriptedResponse slow;
    // Far longer than the cancel takes, so the call cannot end by being answered first.
    slow.delay = std::chrono::seconds(30);
    control().script("/api/native/me", {slow});
    CancellableTask task;
    bool cancelled = false;
    runTask(task, [&](CancellationToken cancel) -> QCoro::Task<> {
        // Queued before the call is made, but it runs only once the coroutine has suspended and
        // the event loop turns, so it meets a call already in flight.
        QTimer::singleShot(0, [&task] { task.cancel(); });
        try {
            co_await client().me(token(), cancel);
        } catch (const TaskCancelled&) {
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
}

// A service that is only a listening socket, so that the test sees each connection the client
// opens and what comes over it.
TEST(NativeAuthClientConnectionTest, APreconnectedConnectionCarriesTheNextCall) {
    // Nothing is answered here unless the test writes it, so the test decides when the call can
    // end.
    QTcpServer service;
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
    const NativeAuthClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(service.serverPort())));

    client.preconnect();
    // No call has been made yet, so a connection waiting here can only come from preconnect().
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.hasPendingConnections(); }))
        << "no connection was opened before the first call";
    QTcpSocket* connection = service.nextPendingConnection();

    // Kept as a task and awaited only further down: the test has to play the service in between,
    // and awaiting it here would wait for an answer that nobody writes.
    QCoro::Task<NativeUserPayload> me = client.me(QStringLiteral("kept"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->bytesAvailable() > 0; }))
        << "the call did not come over the opened connection";
    EXPECT_TRUE(connection->readAll().startsWith("GET /api/native/me "));
    const QByteArray body =
        R"({"shouldShowOnboarding":false,"user":{"id":"u1","name":"N","email":"n@example.test","emailVerified":true}})";
    // The length is taken from the body, so the client knows where the answer ends while the
    // connection stays open.
    connection->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(awaitTask(std::move(me)).user.id, QStringLiteral("u1"));
    EXPECT_FALSE(service.hasPendingConnections()) << "the call opened a connection of its own";

    // Each opening leaves Qt a reply that lives as long as the manager: opened once.
    const qsizetype replies = sharedNetworkAccessManager().findChildren<QNetworkReply*>().size();
    client.preconnect();
    client.preconnect();
    EXPECT_EQ(sharedNetworkAccessManager().findChildren<QNetworkReply*>().size(), replies);
    // The manager is shared within the process, while the listening socket ends with this test, so
    // the kept connection is dropped here.
    sharedNetworkAccessManager().clearConnectionCache();
}

}  // namespace
}  // namespace tavlen
