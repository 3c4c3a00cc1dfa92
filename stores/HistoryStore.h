// The rewrite history of every account that used the program on this machine: one list in
// memory, mirrored to the history file after every change. The file is read and written on a
// worker thread; operations that change the list wait for the first read to finish. The sessions
// changed last are read before the rest, so the newest rows of a long history show while the
// rest is decoded.
#pragma once

#include <QCoro/QCoroTask>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

#include "model/RewriteHistory.h"
#include "stores/HistoryFile.h"
#include "stores/HistorySearch.h"
#include "stores/HistoryWriter.h"

namespace tavlen {

enum class HistoryChange {
    // Nothing matched, so nothing was changed or written.
    unchanged,
    saved,
    // The list changed in memory but the file could not be written.
    saveFailed,
};

class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tavlen::RewriteHistorySession> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY loaded)

public:
    using Clock = std::function<QDateTime()>;

    // Starts reading `filePath` at once; until `loaded` the list is empty or holds only the
    // sessions changed last.
    explicit HistoryStore(QString filePath = HistoryFile::defaultPath(),
                          Clock now = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);

    // Every user's sessions in stored order: the file's order, new sessions at the end.
    const QList<RewriteHistorySession>& sessions() const { return sessions_; }
    bool isLoaded() const { return isLoaded_; }
    QCoro::Task<> whenLoaded();
    // Where the file found damaged at load was set aside (known once loaded); the list holds what
    // could still be read of it.
    const std::optional<QString>& damagedFileKeptAs() const { return damagedFileKeptAs_; }

    QList<RewriteHistorySession> sessions(const QString& userId, const QString& query) const;
    std::optional<RewriteHistorySession> session(const QUuid& id, const QString& userId) const;

    QCoro::Task<HistoryChange> deleteSession(QUuid id, QString userId);
    QCoro::Task<HistoryChange> clearSessions(QString userId);
    // Appends a version to the user's session `sessionId`, or starts that session.
    QCoro::Task<HistoryChange> recordVersion(QString output, RewriteTone tone, RewriteGenerationReason reason,
                                             QUuid sessionId, QString userId, QString originalText);

signals:
    void sessionsChanged();
    void loaded();
    void saveFailed(const QString& error);

private:
    void applyLoaded();
    void applyNewest();
    void setSessions(QList<RewriteHistorySession> sessions);
    QCoro::Task<HistoryChange> save();

    QString filePath_;
    Clock now_;
    HistoryWriter writer_;
    QFutureWatcher<HistoryFile::Loaded> loading_;
    QFutureWatcher<std::optional<QList<RewriteHistorySession>>> loadingNewest_;
    QList<RewriteHistorySession> sessions_;
    // Typing in the search asks again with a longer or shorter query each time.
    mutable HistorySearch search_;
    // The texts of `sessions_` folded for the search, made again on a worker after each change.
    QFutureWatcher<QList<FoldedSession>> folding_;
    bool isLoaded_ = false;
    // Why no save may write the file, when one may not.
    std::optional<QString> writeRefusal_;
    std::optional<QString> damagedFileKeptAs_;
};

}  // namespace tavlen
