// The client of the rewrite service's account API under "/api/native/". Every call runs on the
// main thread or the service thread (ServiceThread.h) and resumes on the thread that made it; a
// cancellation token belongs to that thread. Failures: NetworkError for a failed answer (with the
// fallback "Request failed with status N."), DecodingError for a success body of the wrong shape,
// TransferError for a failed transfer or a redirect that is not followed, TaskCancelled once
// `cancel` is cancelled.
// A client holds only its address and time-out; it may be destroyed while a call runs.
#pragma once

#include "model/AccountModels.h"
#include "model/UsageModels.h"
#include "services/Cancellation.h"
#include "services/HttpTransfer.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <optional>

namespace tavlen {

class NativeAuthClient {
public:
    explicit NativeAuthClient(QUrl baseUrl,
                              std::chrono::milliseconds transferTimeout = kDefaultTransferTimeout);

    const QUrl& baseUrl() const { return baseUrl_; }

    // Starts opening the connection that the next call from this thread will use, its TLS
    // handshake included, and returns at once: a call that must first wait for something else
    // (the token from the keyring at start) then finds the connection open. Once per service and
    // network manager: Qt keeps what each opening leaves until the manager goes, and the kept
    // session is checked again and again while the service is out of reach.
    void preconnect() const;

    // Trades the sign-in callback's code and state, with the verifier of the challenge that opened
    // the browser, for a session.
    QCoro::Task<NativeSessionPayload> exchange(QString code, QString state, QString codeVerifier,
                                               CancellationToken cancel = {}) const;
    // None while the browser sign-in is still pending (status 202).
    QCoro::Task<std::optional<NativeSessionPayload>> poll(QString state, QString codeVerifier,
                                                          CancellationToken cancel = {}) const;
    QCoro::Task<NativeUserPayload> me(QString token, CancellationToken cancel = {}) const;
    QCoro::Task<NativeUserPayload> completeOnboarding(QString token, CancellationToken cancel = {}) const;
    // True when the service counts this completion as the user's first rewrite.
    QCoro::Task<bool> claimFirstRewrite(QString token, QUuid completionId,
                                        CancellationToken cancel = {}) const;
    QCoro::Task<> logout(QString token, CancellationToken cancel = {}) const;
    // `timeZone` is an IANA identifier such as "Europe/Berlin".
    QCoro::Task<UsageStats> usage(QString token, QString timeZone, CancellationToken cancel = {}) const;

private:
    // `postOnce` is a POST whose effect must not happen twice (see postOnce in HttpTransfer.h).
    enum class Method { get, post, postOnce };
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    QNetworkRequest request(const QString& path, const std::optional<QString>& token) const;
    // Sends the request and returns the status and body of a 2xx answer; throws the
    // NetworkError of any other status.
    QCoro::Task<Answer> send(QNetworkRequest request, Method method, std::optional<QJsonObject> body,
                             CancellationToken cancel) const;

    QUrl baseUrl_;
    std::chrono::milliseconds transferTimeout_;
};

}  // namespace tavlen
