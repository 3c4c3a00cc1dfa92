/*
 * Runs a POST on the service thread and shows it to the caller's thread as an ordinary
 * QNetworkReply. StreamReply moves a relay object to the service thread, where the relay becomes
 * the parent of the real reply. relayAnswer copies headers, bytes and the end of that reply into
 * calls queued to StreamReply, which buffers them and emits the usual signals. Aborts travel the
 * other way, queued to the relay. The pointer back to StreamReply sits in Link under a mutex and
 * is cleared when StreamReply goes, so later reports are dropped.
 */
#include "services/StreamTransfer.h"

#include "platform/CrossThread.h"
#include "services/HttpTransfer.h"

#include <QMutex>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace tavlen {
namespace {

class StreamReply;

// What the service thread may still tell the reply on the caller's thread: nothing once it is gone.
struct Link {
    QMutex mutex;
    StreamReply* reply = nullptr;
};

class StreamReply final : public QNetworkReply {
public:
    StreamReply(const QNetworkRequest& request, const QByteArray& body);
    ~StreamReply() override;

    void abort() override;
    bool isSequential() const override { return true; }
    // QIODevice may already have moved bytes from `unread_` into its own buffer, which the base
    // class counts.
    qint64 bytesAvailable() const override { return unread_.size() + QNetworkReply::bytesAvailable(); }

    // What the real reply reported, in its order, on this reply's thread.
    void takeMetaData(const QVariant& status, const QVariant& reason, const QList<RawHeaderPair>& headers);
    void take(const QByteArray& bytes);
    void end(const QByteArray& lastBytes, NetworkError error, const QString& errorText);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
    QObject* relay_ = new QObject;  // on the service thread, the parent of the real reply
    QByteArray unread_;
    bool ended_ = false;
};

// Runs `action` on each real reply of a relay (there is one), on the service thread.
template <typename Action>
void onRealReply(QObject* relay, Action action) {
    // The children are looked up when the call runs, not when it is queued: the post queued by the
    // constructor comes first, so an early abort still finds its reply.
    QMetaObject::invokeMethod(
        relay, crossThread([relay, action] {
            for (QNetworkReply* real : relay->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
                action(*real);
            }
        }));
}

// On the service thread: hands everything the real reply reports to the reply on the caller's
// thread, while that one lives.
void relayAnswer(QNetworkReply& real, const std::shared_ptr<Link>& link) {
    const auto tell = [link](auto what) {
        // The lock covers both the test and the queuing, so the destructor cannot clear the
        // pointer in between. A call already queued is discarded by Qt if its receiver is
        // destroyed.
        const QMutexLocker lock(&link->mutex);
        if (StreamReply* reply = link->reply) {
            QMetaObject::invokeMethod(reply, crossThread([reply, what = std::move(what)] { what(*reply); }));
        }
    };
    QObject::connect(&real, &QNetworkReply::metaDataChanged, &real, [&real, tell] {
        tell([status = real.attribute(QNetworkRequest::HttpStatusCodeAttribute),
              reason = real.attribute(QNetworkRequest::HttpReasonPhraseAttribute),
              headers = real.rawHeaderPairs()](StreamReply& reply) {
            reply.takeMetaData(status, reason, headers);
        });
    });
    QObject::connect(&real, &QNetworkReply::readyRead, &real, [&real, tell] {
        tell([bytes = real.readAll()](StreamReply& reply) { reply.take(bytes); });
    });
    QObject::connect(&real, &QNetworkReply::finished, &real, [&real, tell] {
        // Takes what is left since the last readyRead along with the end, so both arrive in one
        // call.
        tell([bytes = real.readAll(), error = real.error(), text = real.errorString()](StreamReply& reply) {
            reply.end(bytes, error, text);
        });
    });
}

StreamReply::StreamReply(const QNetworkRequest& request, const QByteArray& body) {
    link_->reply = this;
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::CustomOperation);
    open(QIODevice::ReadOnly);
    QNetworkAccessManager& manager = serviceThreadNetworkAccessManager();
    // moveToThread must be called on the thread the object still belongs to, and works only for an
    // object without a parent.
    relay_->moveToThread(manager.thread());
    QMetaObject::invokeMethod(relay_,
                              crossThread([relay = relay_, manager = &manager, request, body, link = link_] {
                                  QNetworkReply* real = postOnce(request, body, *manager);
                                  real->setParent(relay);
                                  relayAnswer(*real, link);
                              }));
}

StreamReply::~StreamReply() {
    {
        const QMutexLocker lock(&link_->mutex);
        // Cleared before the abort is queued, so the signals that the abort causes find no reply
        // to tell.
        link_->reply = nullptr;
    }
    onRealReply(relay_, [](QNetworkReply& real) {
        if (real.isRunning()) {
            real.abort();
        }
    });
    // Queued behind the abort above; deleting the relay also deletes the real reply, its child.
    relay_->deleteLater();
}

void StreamReply::abort() {
    onRealReply(relay_, [](QNetworkReply& real) { real.abort(); });
    // Ends this reply at once, without waiting for the service thread. The real reply's own end
    // arrives later and is ignored, as are bytes still in the queue.
    end({}, OperationCanceledError, QStringLiteral("Operation canceled"));
}

void StreamReply::takeMetaData(const QVariant& status, const QVariant& reason,
                               const QList<RawHeaderPair>& headers) {
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    for (const auto& [name, value] : headers) {
        setRawHeader(name, value);
    }
    emit metaDataChanged();
}

void StreamReply::take(const QByteArray& bytes) {
    if (ended_ || bytes.isEmpty()) {
        return;
    }
    unread_ += bytes;
    emit readyRead();
}

void StreamReply::end(const QByteArray& lastBytes, NetworkError error, const QString& errorText) {
    // Must come before `ended_` is set, because take drops bytes once the reply has ended.
    take(lastBytes);
    if (std::exchange(ended_, true)) {
        return;
    }
    if (error != NoError) {
        setError(error, errorText);
        emit errorOccurred(error);
    }
    setFinished(true);
    emit finished();
}

qint64 StreamReply::readData(char* data, qint64 maxSize) {
    const qint64 count = std::min<qint64>(maxSize, unread_.size());
    if (count == 0) {
        // -1 says that no more will come, 0 only that nothing is there yet. With 10 bytes unread
        // and room for 4, the lines below copy 4 and keep 6.
        return ended_ ? -1 : 0;
    }
    std::memcpy(data, unread_.constData(), static_cast<std::size_t>(count));
    unread_.remove(0, count);
    return count;
}

}  // namespace

QNetworkReply* postOnceFromStreamThread(const QNetworkRequest& request, const QByteArray& body) {
    return new StreamReply(request, body);
}

void closeStreamConnections() {
    QNetworkAccessManager& manager = serviceThreadNetworkAccessManager();
    // Waits until the cache is cleared, so it must not be called on the service thread, which
    // would then wait for itself.
    QMetaObject::invokeMethod(&manager, crossThread([&manager] { manager.clearConnectionCache(); }),
                              Qt::BlockingQueuedConnection);
}

}  // namespace tavlen
