#include "services/HttpTransfer.h"

#include "services/NetworkError.h"
#include "services/TransferError.h"

#include <QCoreApplication>
#include <QPointer>

namespace tavlen {

QNetworkAccessManager& sharedNetworkAccessManager() {
    static QPointer<QNetworkAccessManager> manager;
    if (manager.isNull()) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

QUrl endpointUrl(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path);
    return url;
}

QNetworkRequest makeRequest(const QUrl& url, std::chrono::milliseconds transferTimeout) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(transferTimeout.count()));
    return request;
}

void setBearerToken(QNetworkRequest& request, const QString& token) {
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
}

void ReplyDeleter::operator()(QNetworkReply* reply) const {
    if (reply->isRunning()) {
        reply->abort();
    }
    reply->deleteLater();
}

bool ReplyProgress::await_ready() const {
    return reply_->bytesAvailable() > 0 || reply_->isFinished();
}

void ReplyProgress::await_suspend(std::coroutine_handle<> waiting) {
    auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
    const auto resume = [waiting, connections] {
        for (const QMetaObject::Connection& connection : *connections) {
            QObject::disconnect(connection);
        }
        waiting.resume();
    };
    (*connections)[0] = QObject::connect(reply_, &QNetworkReply::readyRead, reply_, resume);
    (*connections)[1] = QObject::connect(reply_, &QNetworkReply::finished, reply_, resume);
}

bool isTransportFailure(QNetworkReply::NetworkError error) {
    // Qt also reports HTTP error statuses as reply errors; those are answers, not failures.
    const bool fromHttpStatus =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
        error == QNetworkReply::ProtocolInvalidOperationError ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return error != QNetworkReply::NoError && !fromHttpStatus;
}

std::optional<int> httpStatus(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return std::nullopt;
    }
    return status.toInt();
}

QCoro::Task<int> awaitStatus(QNetworkReply* reply, CancellationToken cancel) {
    while (true) {
        if (auto status = httpStatus(*reply)) {
            co_return *status;
        }
        if (reply->isFinished()) {
            if (reply->error() != QNetworkReply::NoError) {
                throw TransferError::fromReply(*reply);
            }
            throw NetworkError::invalidResponse();
        }
        co_await replyProgress(reply);
        cancel.throwIfCancelled();
    }
}

QCoro::Task<QByteArray> readBody(QNetworkReply* reply, qsizetype maxBytes, CancellationToken cancel) {
    QByteArray body;
    while (true) {
        co_await replyProgress(reply);
        cancel.throwIfCancelled();
        body.append(reply->read(maxBytes + 1 - body.size()));
        if (body.size() > maxBytes) {
            throw TransferError(TransferError::Kind::responseTooLarge,
                                QStringLiteral("The server's answer is larger than %1 bytes.").arg(maxBytes));
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            if (isTransportFailure(reply->error())) {
                throw TransferError::fromReply(*reply);
            }
            co_return body;
        }
    }
}

QCoro::Task<std::optional<QByteArray>> readErrorBody(QNetworkReply* reply, CancellationToken cancel) {
    std::optional<QByteArray> body;
    try {
        body = co_await readBody(reply, kMaxErrorBodyBytes, cancel);
    } catch (const TransferError&) {
    }
    co_return body;
}

}  // namespace tavlen
