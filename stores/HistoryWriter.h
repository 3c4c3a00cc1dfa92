// The history store's file worker: one thread, so reads and writes happen in the order asked.
// Saving writes the whole file, so a save asked for while an earlier one still waits for the
// thread joins it: the waiting write takes the newer list, and both callers get its outcome.
#pragma once

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

#include "stores/HistoryFile.h"

namespace tavlen {

class HistoryWriter {
public:
    explicit HistoryWriter(QString path);
    // Waits for the writes still to come, so that the last change reaches the file.
    ~HistoryWriter();

    // Runs before the `load` asked for after it, on the same thread.
    QFuture<std::optional<QList<RewriteHistorySession>>> loadNewest(qsizetype count);
    QFuture<HistoryFile::Loaded> load(const QDateTime& now);
    // Resolves to none on success, else what went wrong.
    QFuture<std::optional<QString>> write(QList<RewriteHistorySession> sessions);

private:
    struct QueuedWrite {
        QMutex mutex;
        bool started = false;
        QList<RewriteHistorySession> sessions;
    };

    QString path_;
    QThreadPool worker_;
    std::shared_ptr<QueuedWrite> queued_;
    QFuture<std::optional<QString>> queuedResult_;
};

}  // namespace tavlen
