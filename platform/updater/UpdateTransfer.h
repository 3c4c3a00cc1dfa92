// The updater's network side: fetching the feed and downloading a package, one transfer at a
// time, each refused unless every address on the way (redirects included) is https or loopback.
// Failures throw UpdateFailure with a message for the user. cancel() makes the running transfer,
// and every later one until allowTransfers(), throw UpdateCancelled.
#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <stdexcept>

class QFile;
class QNetworkReply;

namespace tavlen::updater {

class UpdateFailure : public std::runtime_error {
public:
    explicit UpdateFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class UpdateCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The update was cancelled."; }
};

// A feed larger than this is not a feed.
inline constexpr qint64 kMaxFeedBytes = 1024 * 1024;

class UpdateTransfer : public QObject {
    Q_OBJECT

public:
    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit UpdateTransfer(QObject* parent = nullptr);

    QCoro::Task<QByteArray> fetchFeed(QUrl url);
    // Writes the package into `destination`, which is open for writing; refuses more bytes than
    // `length` and an answer that ends early.
    QCoro::Task<> download(QUrl url, qint64 length, QFile& destination, Progress progress);
    void cancel();
    void allowTransfers();

private:
    QNetworkReply* start(const QUrl& url);
    // Waits for the end of the reply and throws when it failed or was cancelled.
    QCoro::Task<> finish(QNetworkReply* reply);

    QNetworkAccessManager manager_;
    QPointer<QNetworkReply> current_;
    bool cancelled_ = false;
    bool refusedRedirect_ = false;
    QString overflow_;
};

}  // namespace tavlen::updater
