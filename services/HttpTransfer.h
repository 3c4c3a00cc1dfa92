// What both service clients share below the level of their answers: the shared network access
// manager, request building, waiting on a reply from a coroutine, and bounded reading of bodies.
#pragma once

#include "services/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <array>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace tavlen {

// Upper bounds of what the clients hold in memory from one answer.
inline constexpr qsizetype kMaxErrorBodyBytes = 64 * 1024;
inline constexpr qsizetype kMaxStreamLineBytes = 1024 * 1024;
inline constexpr qsizetype kMaxResponseBodyBytes = 8 * 1024 * 1024;

inline constexpr std::chrono::milliseconds kDefaultTransferTimeout{60'000};

// One manager for the whole process, owned by the application object; main thread only.
QNetworkAccessManager& sharedNetworkAccessManager();
// The manager of the service thread (ServiceThread.h), made there at first use; used only there.
QNetworkAccessManager& serviceThreadNetworkAccessManager();
// The manager for a request made on the calling thread: the service thread's own there, the
// shared one elsewhere.
QNetworkAccessManager& networkAccessManagerOfThisThread();

// `base` with `path` appended to its path ("https://host/root" + "/api/x" = "https://host/root/api/x").
QUrl endpointUrl(const QUrl& base, const QString& path);

// A request with the given inactivity time-out: a transfer that moves no byte for that long fails.
// Qt follows none of its redirects (sendFollowingRedirects does), and it asks for answers without
// content encoding.
QNetworkRequest makeRequest(const QUrl& url, std::chrono::milliseconds transferTimeout);
void setBearerToken(QNetworkRequest& request, const QString& token);

// Starts a POST that the service must receive at most once, because it spends quota or claims
// something. Qt sends a request again by itself when a connection closes before any answer; the
// body of this one can be read only once, so Qt fails the reply (ContentReSendError, which callers
// see as a lost connection) instead of repeating it. The reply belongs to the manager's thread.
QNetworkReply* postOnce(QNetworkRequest request, const QByteArray& body,
                        QNetworkAccessManager& manager = sharedNetworkAccessManager());

// Owns a reply: destroying it aborts a transfer still running and deletes the reply later.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const;
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// co_await replyProgress(reply): resumes when the reply has bytes to read or has finished (at
// once if it already has). Resumes on the reply's thread.
class ReplyProgress {
public:
    explicit ReplyProgress(QNetworkReply* reply) : reply_(reply) {}
    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const {}

private:
    QNetworkReply* reply_;
    // Kept here rather than in the slots: a connection dropped while its signal is being emitted
    // is freed later by whichever thread next edits the reply's connections (Qt's network thread,
    // too), so the slots hold nothing that needs destroying.
    std::array<QMetaObject::Connection, 2> connections_;
};
inline ReplyProgress replyProgress(QNetworkReply* reply) {
    return ReplyProgress(reply);
}

// The reply's HTTP status once its headers are in; none before that or for a non-HTTP answer.
std::optional<int> httpStatus(const QNetworkReply& reply);
// A failure of the transfer itself, as opposed to an HTTP error status that Qt also reports.
bool isTransportFailure(QNetworkReply::NetworkError error);
inline bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}
inline bool isRedirect(int status) {
    return status >= 300 && status <= 399;
}

// Waits for the headers. Throws TaskCancelled, a TransferError when the transfer failed before
// any answer, or NetworkError::invalidResponse when the answer is not HTTP.
QCoro::Task<int> awaitStatus(QNetworkReply* reply, CancellationToken cancel);

// The most redirects one call follows.
inline constexpr int kMaxRedirects = 10;

// Puts a request on its way: the first of a call, and each one a redirect leads to.
using StartRequest = std::function<QNetworkReply*(const QNetworkRequest&)>;

// A reply whose status is in.
struct AnsweredReply {
    ReplyPtr reply;
    int status = 0;
};

// Sends `request` (`method` is its verb) with `start` and follows its redirects by hand: only to
// the request's own scheme, host and port, since the calls carry the session's token or a
// sign-in's code and verifier; only where the method stays as it was (any redirect of a GET, 307
// and 308 of a POST); at most kMaxRedirects. Qt 6.4, left to follow redirects itself, mixes up the
// answers of calls that run at the same time, which stalled a call for good or crashed the process
// in its decompression. Returns the reply of the first request not answered with a redirect.
// Throws what awaitStatus throws, and TransferError::redirectNotFollowed for any other redirect.
QCoro::Task<AnsweredReply> sendFollowingRedirects(QNetworkRequest request, QByteArray method,
                                                  StartRequest start, CancellationToken cancel);

// Reads the rest of the body. Throws TaskCancelled, a TransferError when the transfer fails or
// the body exceeds `maxBytes`.
QCoro::Task<QByteArray> readBody(QNetworkReply* reply, qsizetype maxBytes, CancellationToken cancel);

// Reads the rest of a failed answer's body, at most kMaxErrorBodyBytes. A transfer failure or a
// longer body count as an unreadable body: none. Throws only TaskCancelled.
QCoro::Task<std::optional<QByteArray>> readErrorBody(QNetworkReply* reply, CancellationToken cancel);

}  // namespace tavlen
