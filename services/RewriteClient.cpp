#include "services/RewriteClient.h"

#include "services/EventStreamParser.h"
#include "services/LineSplitter.h"
#include "services/NetworkError.h"
#include "services/TransferError.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace tavlen {
namespace {

// The service reads error bodies as lines joined without separators.
QByteArray withoutLineBreaks(QByteArray body) {
    body.removeIf([](char c) { return c == '\n' || c == '\r'; });
    return body;
}

}  // namespace

RewriteClient::RewriteClient(QUrl baseUrl, std::chrono::milliseconds transferTimeout)
    : baseUrl_(std::move(baseUrl)), transferTimeout_(transferTimeout) {}

QCoro::Task<> RewriteClient::streamRewrite(QString input, RewriteTone tone, QString token,
                                           std::function<void(const QString&)> onChunk,
                                           CancellationToken cancel) const {
    cancel.throwIfCancelled();
    QNetworkRequest request =
        makeRequest(endpointUrl(baseUrl_, QStringLiteral("/api/rewrite")), transferTimeout_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    setBearerToken(request, token);
    const QJsonObject body{{QStringLiteral("input"), input},
                           {QStringLiteral("tone"), rawValue(tone)},
                           {QStringLiteral("stream"), true}};

    // Every rewrite counts against the user's quota: it is never sent twice.
    const ReplyPtr reply(postOnce(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    cancel.abortOnCancel(reply.get());

    const int status = co_await awaitStatus(reply.get(), cancel);
    if (!isSuccess(status)) {
        std::optional<QByteArray> errorBody = co_await readErrorBody(reply.get(), cancel);
        if (errorBody) {
            errorBody = withoutLineBreaks(std::move(*errorBody));
        }
        throw NetworkError::fromFailedResponse(
            status, errorBody,
            QCoreApplication::translate("tavlen::RewriteClient", "Rewrite failed with status "));
    }

    LineSplitter lines(kMaxStreamLineBytes);
    // Hands one line to the caller; true when the line ends the stream.
    const auto deliver = [&](const QByteArray& line) {
        const StreamLine parsed = parseStreamLine(line);
        if (parsed.kind == StreamLine::Kind::piece) {
            onChunk(parsed.piece);
            cancel.throwIfCancelled();
        }
        return parsed.kind == StreamLine::Kind::done;
    };
    while (true) {
        co_await replyProgress(reply.get());
        cancel.throwIfCancelled();
        lines.append(reply->readAll());
        while (const std::optional<QByteArray> line = lines.nextLine()) {
            if (deliver(*line)) {
                co_return;
            }
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            if (isTransportFailure(reply->error())) {
                throw TransferError::fromReply(*reply);
            }
            if (const std::optional<QByteArray> last = lines.finish()) {
                deliver(*last);
            }
            co_return;
        }
    }
}

}  // namespace tavlen
