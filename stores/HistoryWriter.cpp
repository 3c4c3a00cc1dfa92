/*
 * Runs HistoryFile's loads and writes on a one-thread pool and hands their results back as
 * futures. A write that has not begun sits in a QueuedWrite shared between write() and its job,
 * and its list can still be swapped there.
 */
#include "stores/HistoryWriter.h"

#include "platform/CrossThread.h"

namespace tavlen {

HistoryWriter::HistoryWriter(QString path) : path_(std::move(path)) {
    worker_.setMaxThreadCount(1);
}

HistoryWriter::~HistoryWriter() {
    worker_.waitForDone();
}

QFuture<std::optional<QList<RewriteHistorySession>>> HistoryWriter::loadNewest(qsizetype count) {
    return runOnPool(worker_, [path = path_, count] { return HistoryFile::loadNewest(path, count); });
}

QFuture<HistoryFile::Loaded> HistoryWriter::load(const QDateTime& now) {
    return runOnPool(worker_, [path = path_, now] { return HistoryFile::load(path, now); });
}

QFuture<std::optional<QString>> HistoryWriter::write(QList<RewriteHistorySession> sessions) {
    if (queued_) {
        // The lock is held across the check and the swap, so the job cannot take the old list in
        // between; once started is set, a new job is queued.
        const QMutexLocker lock(&queued_->mutex);
        if (!queued_->started) {
            queued_->sessions = std::move(sessions);
            return queuedResult_;
        }
    }
    auto queued = std::make_shared<QueuedWrite>();
    queued->sessions = std::move(sessions);
    queued_ = queued;
    queuedResult_ = runOnPool(worker_, [path = path_, queued] {
        QList<RewriteHistorySession> latest;
        {
            const QMutexLocker lock(&queued->mutex);
            queued->started = true;
            latest = std::move(queued->sessions);
        }
        return HistoryFile::write(path, latest);
    });
    return queuedResult_;
}

}  // namespace tavlen
