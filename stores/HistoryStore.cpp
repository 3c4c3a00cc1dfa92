/*
 * Keeps the sessions of all users in one list in memory, fills it from two reads and hands it back
 * to the writer after a change. The constructor starts both reads: applyNewest shows the newest
 * rows, then applyLoaded puts the full list in their place and wakes the operations waiting in
 * whenLoaded. Deleting, clearing and recording share one path: wait for the load, edit a copy,
 * install it with setSessions, then save. A refusal found at load stays in writeRefusal_ and stops
 * later saves, though the list still changes in memory.
 */
#include "stores/HistoryStore.h"

#include "platform/CrossThread.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>

namespace tavlen {

namespace {
Q_LOGGING_CATEGORY(lcHistory, "tavlen.history")

// More rows than a tall screen shows, with room for other accounts' sessions among them.
constexpr qsizetype newestReadFirst = 100;
}  // namespace

// The path is moved into filePath_, so writer_ is built from the member, which must stay declared
// before it. The watchers are connected before they get their futures, so that no finish goes
// unseen.
HistoryStore::HistoryStore(QString filePath, Clock now, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), now_(std::move(now)), writer_(filePath_) {
    connect(&loading_, &QFutureWatcherBase::finished, this, &HistoryStore::applyLoaded);
    // Only the fold of the list held now is taken: one made for a list replaced meanwhile may still
    // report, and the new one must not be waited for here.
    connect(&folding_, &QFutureWatcherBase::finished, this, [this] {
        if (folding_.future().isFinished()) {
            search_.useFolded(folding_.result());
        }
    });
    connect(&loadingNewest_, &QFutureWatcherBase::finished, this, &HistoryStore::applyNewest);
    // The worker reads the newest sessions before the whole file, so they are reported first.
    loadingNewest_.setFuture(writer_.loadNewest(newestReadFirst));
    loading_.setFuture(writer_.load(now_()));
}

// The flag is tested first because loaded is emitted once: a wait begun after that would never
// resume.
QCoro::Task<> HistoryStore::whenLoaded() {
    if (!isLoaded_) {
        co_await qCoro(this, &HistoryStore::loaded);
    }
}

void HistoryStore::applyLoaded() {
    const HistoryFile::Loaded result = loading_.result();
    // A failed read also has mayWrite false, so it is tested first to keep its more exact reason.
    if (result.readFailure) {
        writeRefusal_ =
            QCoreApplication::translate("tavlen::HistoryStore", "The history file could not be read: ") +
            *result.readFailure;
    } else if (!result.mayWrite) {
        writeRefusal_ = QCoreApplication::translate("tavlen::HistoryStore",
                                                    "The damaged history file could not be set aside.");
    }
    damagedFileKeptAs_ = result.setAsideAs;
    isLoaded_ = true;
    setSessions(result.sessions);
    emit loaded();
    // The task is not awaited here; a failed write still reaches listeners through saveFailed.
    if (result.needsSave) {
        save();
    }
}

void HistoryStore::applyNewest() {
    if (std::optional<QList<RewriteHistorySession>> newest = loadingNewest_.result()) {
        setSessions(std::move(*newest));
    }
}

void HistoryStore::setSessions(QList<RewriteHistorySession> sessions) {
    sessions_ = std::move(sessions);
    // Earlier results hold positions in the old list, which may lie past the end of a shorter one.
    // They must go before sessionsChanged lets listeners search again.
    search_.reset();
    folding_.setFuture(runOnPool(*QThreadPool::globalInstance(),
                                 [sessions = sessions_] { return foldForSearch(sessions); }));
    emit sessionsChanged();
}

QList<RewriteHistorySession> HistoryStore::sessions(const QString& userId, const QString& query) const {
    return search_.run(sessions_, userId, query);
}

std::optional<RewriteHistorySession> HistoryStore::session(const QUuid& id, const QString& userId) const {
    for (const RewriteHistorySession& session : sessions_) {
        if (session.id == id && session.userId == userId) {
            return session;
        }
    }
    return std::nullopt;
}

// The arguments are values because the coroutine may suspend and outlive the caller's own. The
// lookup follows the wait, since loading replaces the list.
QCoro::Task<HistoryChange> HistoryStore::deleteSession(QUuid id, QString userId) {
    co_await whenLoaded();
    const auto found =
        std::find_if(sessions_.cbegin(), sessions_.cend(),
                     [&](const RewriteHistorySession& s) { return s.id == id && s.userId == userId; });
    if (found == sessions_.cend()) {
        co_return HistoryChange::unchanged;
    }
    QList<RewriteHistorySession> remaining = sessions_;
    // The position carries over to the copy, but the iterator would not: removeAt detaches the
    // copy from the storage it shares with sessions_.
    remaining.removeAt(found - sessions_.cbegin());
    setSessions(std::move(remaining));
    co_return co_await save();
}

QCoro::Task<HistoryChange> HistoryStore::clearSessions(QString userId) {
    co_await whenLoaded();
    QList<RewriteHistorySession> remaining = sessions_;
    if (remaining.removeIf([&](const RewriteHistorySession& s) { return s.userId == userId; }) == 0) {
        co_return HistoryChange::unchanged;
    }
    setSessions(std::move(remaining));
    co_return co_await save();
}

QCoro::Task<HistoryChange> HistoryStore::recordVersion(QString output, RewriteTone tone,
                                                       RewriteGenerationReason reason, QUuid sessionId,
                                                       QString userId, QString originalText) {
    co_await whenLoaded();
    const QDateTime now = now_();
    const RewriteVersion version{QUuid::createUuid(), tone, std::move(output), now, reason};
    QList<RewriteHistorySession> updated = sessions_;
    // The non-const begin() detaches the copy, so edits through the iterator leave sessions_ alone
    // until setSessions.
    const auto found = std::find_if(updated.begin(), updated.end(), [&](const RewriteHistorySession& s) {
        return s.id == sessionId && s.userId == userId;
    });
    // A session with two versions gets this one as its third and originalText goes unused; a new
    // session takes both its times from the same clock reading as its first version.
    if (found != updated.end()) {
        found->updatedAt = now;
        found->versions.append(version);
    } else {
        updated.append(RewriteHistorySession{
            sessionId, std::move(userId), std::move(originalText), now, now, {version}});
    }
    setSessions(std::move(updated));
    co_return co_await save();
}

QCoro::Task<HistoryChange> HistoryStore::save() {
    if (writeRefusal_) {
        emit saveFailed(*writeRefusal_);
        co_return HistoryChange::saveFailed;
    }
    QPointer<HistoryStore> self(this);
    const std::optional<QString> error = co_await writer_.write(sessions_);
    if (!error) {
        co_return HistoryChange::saved;
    }
    qCWarning(lcHistory) << "Could not write the history file" << filePath_ << ":" << *error;
    if (self) {
        emit self->saveFailed(*error);
    }
    co_return HistoryChange::saveFailed;
}

}  // namespace tavlen
