// Sends one text and one tone to the service's rewrite endpoint and hands each piece of the
// rewritten text to the caller as soon as its line arrives. Runs on the main thread: every line
// resumes there, and onChunk is called there, with a turn of the event loop at least every
// kPiecesBetweenTurns pieces; the transfer itself runs on the service thread (StreamTransfer.h).
// A client holds only its address and time-out; it may be destroyed while a call runs.
#pragma once

#include "model/RewriteTone.h"
#include "services/Cancellation.h"
#include "services/HttpTransfer.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace tavlen {

class RewriteClient {
public:
    // The most pieces handed over without a turn of the event loop in between.
    static constexpr int kPiecesBetweenTurns = 32;

    explicit RewriteClient(QUrl baseUrl, std::chrono::milliseconds transferTimeout = kDefaultTransferTimeout);

    const QUrl& baseUrl() const { return baseUrl_; }

    // POST /api/rewrite as an event stream. Returns only when "[DONE]" arrives: the answer is
    // complete. The text itself reaches the caller only through onChunk. Throws NetworkError for a
    // failed answer (with the fallback "Rewrite failed with status N.") or an error the stream
    // reports part way, TransferError for a failed transfer, a redirect that is not followed
    // (redirectNotFollowed), a body that ends without "[DONE]"
    // (incompleteAnswer, however the connection closed) or a line longer than 1 MiB, and
    // TaskCancelled once `cancel` is cancelled (the transfer is aborted; onChunk is not called
    // again). Pieces already handed over stay handed over.
    QCoro::Task<> streamRewrite(QString input, RewriteTone tone, QString token,
                                std::function<void(const QString&)> onChunk,
                                CancellationToken cancel = CancellationToken()) const;

private:
    QUrl baseUrl_;
    std::chrono::milliseconds transferTimeout_;
};

}  // namespace tavlen
