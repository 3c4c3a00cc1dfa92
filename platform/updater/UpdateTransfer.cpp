/*
 * Runs one HTTP transfer at a time as a coroutine: start() sends the request, a readyRead handler
 * consumes the bytes as they arrive, and finish() waits for the end and turns the outcome into a
 * normal return or an exception. Handlers cannot throw into the coroutine, so they leave their
 * reason in refusedRedirect_ or overflow_ and abort the reply, and finish() reads it afterwards.
 * These two are reset by each start(), while the cancelled flag stays set until allowTransfers().
 */
#include "platform/updater/UpdateTransfer.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkReply>

#include <chrono>
#include <memory>

#include "platform/updater/UpdateUrlPolicy.h"

namespace tavlen::updater {
namespace {

// Qt counts this from the last progress, so it ends a stalled transfer and does not limit how long
// a large package may take.
constexpr std::chrono::milliseconds kTransferTimeout{60'000};
constexpr int kMaxRedirects = 5;

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        // The readers hold references into the coroutine that is ending now.
        QObject::disconnect(reply, &QNetworkReply::readyRead, nullptr, nullptr);
        reply->abort();
        // Deferred, because the coroutine may be ending inside a signal that this very reply is
        // emitting.
        reply->deleteLater();
    }
};

// A write that a full disk cuts short sets no error; writing the rest brings out the reason.
bool writeWhole(QFile& file, const QByteArray& data) {
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        // Zero counts as a failure too; otherwise the loop would never end on a device that
        // accepts nothing more.
        if (count <= 0) {
            return false;
        }
        written += count;
    }
    return true;
}

}  // namespace

UpdateTransfer::UpdateTransfer(QObject* parent) : QObject(parent) {}

void UpdateTransfer::cancel() {
    // Set before the abort, which can emit finished at once and so resume finish() inside this
    // call.
    cancelled_ = true;
    if (current_) {
        current_->abort();
    }
}

void UpdateTransfer::allowTransfers() {
    cancelled_ = false;
}

QNetworkReply* UpdateTransfer::start(const QUrl& url) {
    if (cancelled_) {
        throw UpdateCancelled();
    }
    // Clears what an earlier transfer left behind, or finish() would blame this one for it.
    refusedRedirect_ = false;
    overflow_.clear();
    if (!isAllowedUpdateUrl(url)) {
        throw UpdateFailure(
            tr("The update address %1 is not secure (https is required).").arg(url.toDisplayString()));
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(kTransferTimeout.count()));
    // Qt's own policy would follow a redirect from a loopback http address to any http address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    QNetworkReply* reply = manager_.get(request);
    // Under this policy Qt holds the redirect until redirectAllowed is emitted, so each hop is
    // checked before it is requested.
    connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl& target) {
        if (isAllowedUpdateUrl(target)) {
            emit reply->redirectAllowed();
        } else {
            refusedRedirect_ = true;
            reply->abort();
        }
    });
    current_ = reply;
    return reply;
}

QCoro::Task<> UpdateTransfer::finish(QNetworkReply* reply) {
    co_await reply;
    // The order matters: an abort of our own also shows up as a network error on the reply, so the
    // reasons recorded here are asked for before the reply's error.
    if (cancelled_) {
        throw UpdateCancelled();
    }
    if (refusedRedirect_) {
        throw UpdateFailure(tr("The update server redirected to an address that is not secure."));
    }
    if (!overflow_.isEmpty()) {
        throw UpdateFailure(overflow_);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP answer the attribute is missing and toInt() gives 0. A 404 also sets an
    // error, but its status is not 0, so it is reported by the status test below.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        throw UpdateFailure(tr("The update server could not be reached: %1").arg(reply->errorString()));
    }
    if (status < 200 || status > 299) {
        throw UpdateFailure(tr("The update server answered with status %1.").arg(status));
    }
    // A good status with an error: the answer stopped before its end (connection lost, timeout),
    // and what arrived may still look complete.
    if (reply->error() != QNetworkReply::NoError) {
        throw UpdateFailure(tr("The update server's answer broke off: %1").arg(reply->errorString()));
    }
}

QCoro::Task<QByteArray> UpdateTransfer::fetchFeed(QUrl url) {
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(start(url));
    QByteArray body;
    connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [this, &body, raw = reply.get()] {
        body += raw->readAll();
        // A body of exactly 1048576 bytes still passes; one byte more stops the transfer.
        if (body.size() > kMaxFeedBytes) {
            overflow_ = tr("The update feed is too large.");
            raw->abort();
        }
    });
    co_await finish(reply.get());
    body += reply->readAll();
    co_return body;
}

QCoro::Task<> UpdateTransfer::download(QUrl url, qint64 length, QFile& destination, Progress progress) {
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(start(url));
    qint64 received = 0;
    auto take = [&, raw = reply.get()] {
        const QByteArray piece = raw->readAll();
        received += piece.size();
        // Checked before writing, so excess bytes never reach the file: with a length of 1000, 900
        // received and a piece of 200, the sum 1100 aborts and the file keeps 900.
        if (received > length) {
            overflow_ = tr("The update package is larger than announced.");
            raw->abort();
            return;
        }
        if (!writeWhole(destination, piece)) {
            overflow_ = tr("The update package could not be saved: %1").arg(destination.errorString());
            raw->abort();
            return;
        }
        progress(received, length);
    };
    connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    co_await finish(reply.get());
    // Picks up bytes still buffered when the reply finished.
    take();
    // finish() has already looked at overflow_, so a problem found by the last take() must be
    // raised here.
    if (!overflow_.isEmpty()) {
        throw UpdateFailure(overflow_);
    }
    if (received != length) {
        throw UpdateFailure(
            tr("The update package is incomplete: %1 of %2 bytes arrived.").arg(received).arg(length));
    }
    // QFile buffers writes, so a full disk may show itself only now.
    if (!destination.flush()) {
        throw UpdateFailure(tr("The update package could not be saved: %1").arg(destination.errorString()));
    }
}

}  // namespace tavlen::updater
