/*
 * Starts HTTP requests and reads their answers from coroutines, without blocking the thread they
 * run on. A caller builds a request with makeRequest(), hands it to sendFollowingRedirects(),
 * which waits in awaitStatus() for the headers of each answer, and then takes the body with
 * readBody() or readErrorBody(). The waits are loops around replyProgress(); after each wake-up
 * they check for cancellation before they look at the reply again. The reply travels in a
 * ReplyPtr, so a coroutine left by an exception also ends its transfer.
 */
#include "services/HttpTransfer.h"

#include "platform/CrossThread.h"
#include "services/NetworkError.h"
#include "services/ServiceThread.h"
#include "services/TransferError.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tavlen {

namespace {

// A request body that can be read from the start once: it refuses to rewind, which is what Qt
// asks of a body before it sends a request again.
class SingleReadBody final : public QIODevice {
public:
    explicit SingleReadBody(QByteArray body) : body_(std::move(body)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    // QIODevice may already have moved bytes from readData() into its own buffer; without the base
    // class's count those would be missing here.
    qint64 bytesAvailable() const override { return unread() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Clamped to what is left: with a body of 10 bytes and position_ at 8, a request for 4
        // copies 2 and moves position_ to 10.
        const qint64 count = std::min(maxSize, unread());
        std::memcpy(data, body_.constData() + position_, static_cast<std::size_t>(count));
        position_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 unread() const { return body_.size() - position_; }

    QByteArray body_;
    qint64 position_ = 0;
};

// An explicit port wins over the scheme's default, so an https URL without a port and the same one
// with ":443" both give 443.
int portOf(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isSameOrigin(const QUrl& from, const QUrl& to) {
    return from.scheme() == to.scheme() && from.host() == to.host() && portOf(from) == portOf(to);
}

}  // namespace

QNetworkAccessManager& sharedNetworkAccessManager() {
    // Turns null when the application object deletes the manager, so a later call makes a new one
    // instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (manager.isNull()) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

// The service thread makes and forgets its manager; the other threads read what it published.
// One made by a caller's thread while the service thread made its own would have been a second,
// and the caller's unguarded read of the pointer a data race with the service thread's write.
QNetworkAccessManager& serviceThreadNetworkAccessManager() {
    static std::atomic<QNetworkAccessManager*> manager = nullptr;
    if (QNetworkAccessManager* made = manager.load()) {
        return *made;
    }
    QObject& home = serviceThreadHome();
    const auto make = [&home] {
        // Tested again here because several threads may have seen null and queued this; they run
        // one after another on the home thread, and only the first makes a manager.
        if (!manager.load()) {
            auto* made = new QNetworkAccessManager(&home);
            QObject::connect(made, &QObject::destroyed, [] { manager.store(nullptr); });
            manager.store(made);
        }
    };
    // A blocking queued call from the service thread to itself would deadlock, so there the lambda
    // runs directly. Other threads wait until it has run.
    if (QThread::currentThread() == home.thread()) {
        make();
    } else {
        QMetaObject::invokeMethod(&home, crossThread(make), Qt::BlockingQueuedConnection);
    }
    return *manager.load();
}

QNetworkAccessManager& networkAccessManagerOfThisThread() {
    const bool onServiceThread = QThread::currentThread() == serviceThreadHome().thread();
    return onServiceThread ? serviceThreadNetworkAccessManager() : sharedNetworkAccessManager();
}

QUrl endpointUrl(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString basePath = url.path();
    // All trailing slashes go, so "/root//" and "/api/x" join as "/root/api/x". The path has to
    // bring its own leading slash.
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path);
    return url;
}

QNetworkRequest makeRequest(const QUrl& url, std::chrono::milliseconds transferTimeout) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(transferTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Answers come as they are: naming the encoding turns Qt's own decompression off, which
    // crashed now and then on answers that a redirect led to.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

QNetworkReply* postOnce(QNetworkRequest request, const QByteArray& body, QNetworkAccessManager& manager) {
    // A sequential device cannot tell Qt its full length in advance, and with buffering off Qt
    // needs it stated.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // Otherwise Qt would copy the sequential body into a buffer of its own, which can be rewound,
    // and could send the request again after all.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new SingleReadBody(body);
    QNetworkReply* reply = manager.sendCustomRequest(request, "POST", device);
    // The device must last as long as the upload, and its owner exists only now.
    device->setParent(reply);
    return reply;
}

void setBearerToken(QNetworkRequest& request, const QString& token) {
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
}

void ReplyDeleter::operator()(QNetworkReply* reply) const {
    if (reply->isRunning()) {
        reply->abort();
    }
    // Not a plain delete: a coroutine resumes inside the reply's own readyRead or finished signal,
    // and may drop the reply before that signal has returned.
    reply->deleteLater();
}

// Once the reply has finished no further signal comes, so suspending then would wait for ever.
bool ReplyProgress::await_ready() const {
    return reply_->bytesAvailable() > 0 || reply_->isFinished();
}

void ReplyProgress::await_suspend(std::coroutine_handle<> waiting) {
    const auto resume = [this, waiting] {
        // Both connections go before the resume: the coroutine must not be resumed twice, and
        // resuming it can destroy this object, connections_ included.
        for (const QMetaObject::Connection& connection : connections_) {
            QObject::disconnect(connection);
        }
        waiting.resume();
    };
    connections_[0] = QObject::connect(reply_, &QNetworkReply::readyRead, reply_, resume);
    connections_[1] = QObject::connect(reply_, &QNetworkReply::finished, reply_, resume);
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
    // Without this test toInt() would turn the missing attribute into 0, which callers would take
    // for a status.
    if (!status.isValid()) {
        return std::nullopt;
    }
    return status.toInt();
}

QCoro::Task<int> awaitStatus(QNetworkReply* reply, CancellationToken cancel) {
    while (true) {
        // Looked at before the error: a 404 that has already finished carries a Qt error too, but
        // is an answer.
        if (auto status = httpStatus(*reply)) {
            co_return *status;
        }
        if (reply->isFinished()) {
            // Any error counts here, not just what isTransportFailure() accepts: the
            // ContentReSendError of a postOnce() reply lies in a range which that function takes
            // for HTTP statuses.
            if (reply->error() != QNetworkReply::NoError) {
                throw TransferError::fromReply(*reply);
            }
            throw NetworkError::invalidResponse();
        }
        co_await replyProgress(reply);
        cancel.throwIfCancelled();
    }
}

QCoro::Task<AnsweredReply> sendFollowingRedirects(QNetworkRequest request, QByteArray method,
                                                  StartRequest start, CancellationToken cancel) {
    for (int redirects = 0;; ++redirects) {
        ReplyPtr reply(start(request));
        cancel.abortOnCancel(reply.get());
        const int status = co_await awaitStatus(reply.get(), cancel);
        if (!isRedirect(status)) {
            co_return AnsweredReply{std::move(reply), status};
        }
        const QUrl target = request.url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        const bool keepsMethod = method == "GET" || status == 307 || status == 308;
        // redirects counts those already followed, so ten are followed and the eleventh throws.
        if (redirects == kMaxRedirects || !target.isValid() || !isSameOrigin(request.url(), target) ||
            !keepsMethod) {
            throw TransferError::redirectNotFollowed();
        }
        // Read to its end, the redirect leaves its connection to the next request.
        co_await readErrorBody(reply.get(), cancel);
        // Only the URL changes. The headers, a bearer token among them, go along to the target,
        // which is why it must have the same origin.
        request.setUrl(target);
    }
}

QCoro::Task<QByteArray> readBody(QNetworkReply* reply, qsizetype maxBytes, CancellationToken cancel) {
    QByteArray body;
    while (true) {
        co_await replyProgress(reply);
        cancel.throwIfCancelled();
        // Only what has arrived: asked for up to the cap, the reply allocates the whole cap first.
        body.append(reply->read(std::min<qint64>(reply->bytesAvailable(), maxBytes + 1 - body.size())));
        // The read stops one byte past the cap: with maxBytes 100 and 90 bytes held it takes at
        // most 11, and a size of 101 proves the body too long.
        if (body.size() > maxBytes) {
            throw TransferError(TransferError::Kind::responseTooLarge,
                                QCoreApplication::translate("tavlen::HttpTransfer",
                                                            "The server's answer is larger than %1 bytes.")
                                    .arg(maxBytes));
        }
        // A finished reply can still hold unread bytes; replyProgress() then does not suspend, and
        // the next turn takes them.
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            if (isTransportFailure(reply->error())) {
                throw TransferError::fromReply(*reply);
            }
            co_return body;
        }
    }
}

// Callers are already dealing with a status of their own, so a body that cannot be read must not
// replace it with another error.
QCoro::Task<std::optional<QByteArray>> readErrorBody(QNetworkReply* reply, CancellationToken cancel) {
    std::optional<QByteArray> body;
    try {
        body = co_await readBody(reply, kMaxErrorBodyBytes, cancel);
    } catch (const TransferError&) {
    }
    co_return body;
}

}  // namespace tavlen
