#include "services/RewriteClient.h"

#include "services/EventStreamParser.h"
#include "services/LineSplitter.h"
#include "services/NetworkError.h"
#include "services/StreamTransfer.h"
#include "services/TransferError.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace tavlen {
namespace {

// The service's error bodies are read as lines of text joined without separators.
QByteArray withoutLineBreaks(QByteArray body) {
    body.removeIf([](char c) { return c == '\n' || c == '\r'; });
    return body;
}

// Only "[DONE]" says the answer is complete. Qt reports a connection that the service closed part
// way through the body in three ways: as a normal end of the body when the close falls on a chunk
// boundary, as a lost connection, or, on a connection kept from an earlier request, as a request
// it could not send again. All three mean the same here; a time-out or any other failure keeps its
// own description.
TransferError endedBeforeDone(const QNetworkReply& reply) {
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError || error == QNetworkReply::RemoteHostClosedError ||
        error == QNetworkReply::ContentReSendError) {
        return TransferError(
            TransferError::Kind::incompleteAnswer,
            QCoreApplication::translate("tavlen::RewriteClient",
                                        "The connection ended before the rewrite was complete."));
    }
    return TransferError::fromReply(reply);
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

    // Every rewrite counts against the user's quota: it is never sent twice, but for a redirect
    // (307 or 308) that sends it on to where the service takes it. It leaves from the service
    // thread, without waiting for this thread to draw the preview first.
    const StartRequest start =
        [payload = QJsonDocument(body).toJson(QJsonDocument::Compact)](const QNetworkRequest& next) {
            return postOnceFromStreamThread(next, payload);
        };
    const AnsweredReply answered = co_await sendFollowingRedirects(request, "POST", start, cancel);
    QNetworkReply* reply = answered.reply.get();
    const int status = answered.status;
    if (!isSuccess(status)) {
        std::optional<QByteArray> errorBody = co_await readErrorBody(reply, cancel);
        if (errorBody) {
            errorBody = withoutLineBreaks(std::move(*errorBody));
        }
        throw NetworkError::fromFailedResponse(
            status, errorBody,
            QCoreApplication::translate("tavlen::RewriteClient", "Rewrite failed with status "));
    }

    LineSplitter lines(kMaxStreamLineBytes);
    enum class Delivered { nothing, piece, end };
    // Hands one line to the caller and says what it was.
    const auto deliver = [&](const QByteArray& line) {
        StreamLine parsed = parseStreamLine(line);
        switch (parsed.kind) {
            case StreamLine::Kind::piece:
                onChunk(parsed.piece);
                return Delivered::piece;
            case StreamLine::Kind::failure:
                // The service's own word on why it stopped, read as a failed answer is.
                throw NetworkError::from(
                    status, parsed.errorCode,
                    parsed.errorMessage.value_or(QCoreApplication::translate(
                        "tavlen::RewriteClient", "The rewrite service stopped with an error.")));
            case StreamLine::Kind::done:
                return Delivered::end;
            case StreamLine::Kind::nothing:
                return Delivered::nothing;
        }
        return Delivered::nothing;
    };
    int piecesSinceTurn = 0;
    while (true) {
        co_await replyProgress(reply);
        cancel.throwIfCancelled();
        lines.append(reply->readAll());
        while (const std::optional<QByteArray> line = lines.nextLine()) {
            const Delivered delivered = deliver(*line);
            if (delivered == Delivered::end) {
                co_return;
            }
            // However many pieces arrived at once, the event loop takes its turn every few of
            // them: what the caller makes of the pieces, a quit and a cancel are never held up by
            // the pieces still to come.
            if (delivered == Delivered::piece && ++piecesSinceTurn == kPiecesBetweenTurns) {
                co_await cancel.sleep(std::chrono::milliseconds(0));
                piecesSinceTurn = 0;
            }
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            if (const std::optional<QByteArray> last = lines.finish();
                last && deliver(*last) == Delivered::end) {
                co_return;
            }
            throw endedBeforeDone(*reply);
        }
    }
}

}  // namespace tavlen
