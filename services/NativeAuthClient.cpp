/*
 * Calls the service's sign-in, account and usage endpoints with JSON over HTTP. Each call except
 * preconnect() builds its request with request(), which adds the bearer token if there is one,
 * passes it to send(), and decodes the body of the Answer; logout() alone ignores it. send()
 * follows redirects, throws a NetworkError for a status outside 200 to 299 and limits the size of
 * the body, so whoever gets an Answer has a success status. preconnect() is optional and only
 * opens a connection ahead of the first request.
 */
#include "services/NativeAuthClient.h"

#include "model/JsonDecoding.h"
#include "services/NetworkError.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <utility>

namespace tavlen {
namespace {

// For the calls that send a JSON object; makeRequest() sets no content type, and
// completeOnboarding() and logout() have no body to describe.
void setJsonContentType(QNetworkRequest& request) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
}

}  // namespace

NativeAuthClient::NativeAuthClient(QUrl baseUrl, std::chrono::milliseconds transferTimeout)
    : baseUrl_(std::move(baseUrl)), transferTimeout_(transferTimeout) {}

void NativeAuthClient::preconnect() const {
    QNetworkAccessManager& network = networkAccessManagerOfThisThread();
    // The list is kept on the manager, not in this object, because the connections belong to the
    // manager: clients that share it also share the list, and a new manager starts with an empty
    // one.
    const char* const openedProperty = "tavlenPreconnected";
    QStringList opened = network.property(openedProperty).toStringList();
    // Path, query and fragment are left out, so base URLs that differ only in those count as one
    // service.
    const QString service = baseUrl_.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (opened.contains(service)) {
        return;
    }
    // Noted before the attempt, so each manager tries a service once, even if the connection fails
    // or closes later; a request then opens its own.
    network.setProperty(openedProperty, opened << service);
    if (baseUrl_.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Calls may go over HTTP/2, which only a connection that offered it can carry.
        tls.setAllowedNextProtocols(
            {QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        network.connectToHostEncrypted(baseUrl_.host(), static_cast<quint16>(baseUrl_.port(443)), tls);
    } else if (baseUrl_.scheme() == QLatin1String("http")) {
        network.connectToHost(baseUrl_.host(), static_cast<quint16>(baseUrl_.port(80)));
    }
}

QNetworkRequest NativeAuthClient::request(const QString& path, const std::optional<QString>& token) const {
    const QUrl url = endpointUrl(baseUrl_, path);
    // A base URL without a scheme is still relative after the path is appended. Throwing here
    // stops the call before anything is sent, and since the callers are coroutines, the error
    // reaches whoever awaits them.
    if (!url.isValid() || url.isRelative()) {
        throw NetworkError::invalidResponse();
    }
    QNetworkRequest request = makeRequest(url, transferTimeout_);
    // exchange() and poll() pass none, as they run before there is a session.
    if (token) {
        setBearerToken(request, *token);
    }
    return request;
}

QCoro::Task<NativeAuthClient::Answer> NativeAuthClient::send(QNetworkRequest request, Method method,
                                                             std::optional<QJsonObject> body,
                                                             CancellationToken cancel) const {
    // A call cancelled before it starts sends nothing.
    cancel.throwIfCancelled();
    QNetworkAccessManager& network = networkAccessManagerOfThisThread();
    // A POST without a body still carries an empty one ("Content-Length: 0"): servers may refuse a
    // POST that states no length at all.
    const QByteArray payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray("");
    // Runs once for the first request and once more for each redirect followed, so it keeps its
    // own copy of the payload to send again.
    const StartRequest start = [&network, method, payload](const QNetworkRequest& next) -> QNetworkReply* {
        switch (method) {
            case Method::get:
                return network.get(next);
            case Method::post:
                return network.sendCustomRequest(next, "POST", payload);
            case Method::postOnce:
                return postOnce(next, payload);
        }
        return nullptr;
    };
    const AnsweredReply answered = co_await sendFollowingRedirects(
        std::move(request), method == Method::get ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST"),
        start, cancel);
    // answered owns the reply until this coroutine ends, so the plain pointer stays valid through
    // the body reads below.
    QNetworkReply* reply = answered.reply.get();
    // A status from 300 to 399 does not get here: sendFollowingRedirects() has followed it or
    // thrown.
    if (!isSuccess(answered.status)) {
        const std::optional<QByteArray> errorBody = co_await readErrorBody(reply, cancel);
        throw NetworkError::fromFailedResponse(
            answered.status, errorBody,
            QCoreApplication::translate("tavlen::NativeAuthClient", "Request failed with status "));
    }
    // Awaited into a variable of its own: g++ 12 frees the result of a co_await written inside a
    // braced initialiser before the initialised object is used.
    QByteArray answerBody = co_await readBody(reply, kMaxResponseBodyBytes, cancel);
    co_return Answer{answered.status, std::move(answerBody)};
}

// Needs no token: the code, the state and the verifier in the body take its place, and the answer
// is the session.
QCoro::Task<NativeSessionPayload> NativeAuthClient::exchange(QString code, QString state,
                                                             QString codeVerifier,
                                                             CancellationToken cancel) const {
    QNetworkRequest exchangeRequest = request(QStringLiteral("/api/native/exchange"), std::nullopt);
    setJsonContentType(exchangeRequest);
    const QJsonObject body{{QStringLiteral("code"), code},
                           {QStringLiteral("state"), state},
                           {QStringLiteral("code_verifier"), codeVerifier}};
    const Answer answer = co_await send(exchangeRequest, Method::post, body, cancel);
    co_return NativeSessionPayload::fromJson(parseJson(answer.body));
}

QCoro::Task<std::optional<NativeSessionPayload>> NativeAuthClient::poll(QString state, QString codeVerifier,
                                                                        CancellationToken cancel) const {
    QNetworkRequest pollRequest = request(QStringLiteral("/api/native/poll"), std::nullopt);
    setJsonContentType(pollRequest);
    const QJsonObject body{{QStringLiteral("state"), state}, {QStringLiteral("code_verifier"), codeVerifier}};
    const Answer answer = co_await send(pollRequest, Method::post, body, cancel);
    // 202 lies in the range that send() accepts, so it has to be told apart before the body is
    // parsed as a session. The caller gets none and can poll again.
    if (answer.status == 202) {
        co_return std::nullopt;
    }
    co_return NativeSessionPayload::fromJson(parseJson(answer.body));
}

QCoro::Task<NativeUserPayload> NativeAuthClient::me(QString token, CancellationToken cancel) const {
    const Answer answer =
        co_await send(request(QStringLiteral("/api/native/me"), token), Method::get, std::nullopt, cancel);
    co_return NativeUserPayload::fromJson(parseJson(answer.body));
}

QCoro::Task<NativeUserPayload> NativeAuthClient::completeOnboarding(QString token,
                                                                    CancellationToken cancel) const {
    // With no body given, send() posts an empty one. The answer is the user, decoded as in me().
    const Answer answer = co_await send(request(QStringLiteral("/api/native/onboarding/complete"), token),
                                        Method::post, std::nullopt, cancel);
    co_return NativeUserPayload::fromJson(parseJson(answer.body));
}

QCoro::Task<bool> NativeAuthClient::claimFirstRewrite(QString token, QUuid completionId,
                                                      CancellationToken cancel) const {
    QNetworkRequest claimRequest =
        request(QStringLiteral("/api/native/analytics/first-rewrite-completed"), token);
    setJsonContentType(claimRequest);
    // The id goes out as its bare 36 characters, without the braces that QUuid writes by default.
    const QJsonObject body{
        {QStringLiteral("completionId"), completionId.toString(QUuid::WithoutBraces).toLower()}};
    const Answer answer = co_await send(claimRequest, Method::postOnce, body, cancel);
    co_return JsonObjectReader(parseJson(answer.body), QString()).boolean("isFirstRewrite");
}

QCoro::Task<> NativeAuthClient::logout(QString token, CancellationToken cancel) const {
    // Only the status matters: send() still reads the body, which is dropped here, and throws when
    // the service refuses.
    co_await send(request(QStringLiteral("/api/native/logout"), token), Method::post, std::nullopt, cancel);
}

QCoro::Task<UsageStats> NativeAuthClient::usage(QString token, QString timeZone,
                                                CancellationToken cancel) const {
    QNetworkRequest usageRequest = request(QStringLiteral("/api/native/usage"), token);
    // The query is added to the finished request, because endpointUrl() sets a path, in which a
    // "?" would be encoded as an ordinary character.
    QUrl url = usageRequest.url();
    QUrlQuery query;
    // A literal "+" in a query reads as a space on the other side ("Etc/GMT+5"): encode it.
    query.addQueryItem(QStringLiteral("timeZone"),
                       QString(timeZone).replace(QLatin1Char('+'), QStringLiteral("%2B")));
    // Replaces any query the base URL brought along, since endpointUrl() keeps that. "Etc/GMT+5"
    // goes out as "timeZone=Etc/GMT%2B5".
    url.setQuery(query);
    usageRequest.setUrl(url);
    const Answer answer = co_await send(usageRequest, Method::get, std::nullopt, cancel);
    co_return UsageStats::fromJson(parseJson(answer.body));
}

}  // namespace tavlen
