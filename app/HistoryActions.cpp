// The history as the status menu and the main window act on it: only ever the signed-in user's
// sessions. A change whose save failed is not reported as done: the history store's saveFailed,
// connected to showHistorySaveFailure, says so with the reason, for these and for new rewrites.
#include "app/AppContainer.h"
#include "app/HUD.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"
#include "ui/main/ShellNotices.h"

#include <QPointer>
#include <QSet>

namespace tavlen {

namespace {
constexpr qsizetype recentSessionLimit = 20;
}

// Takes the first 20 sessions in the order the store returns them; mid gives the whole list when
// there are fewer. With nobody signed in the list is empty.
QList<RewriteHistorySession> AppContainer::recentHistorySessions() const {
    const auto& user = authStore_->user();
    if (!user) {
        return {};
    }
    return historyStore_->sessions(user->id, QString()).mid(0, recentSessionLimit);
}

QCoro::Task<> AppContainer::clearHistory() {
    const auto& user = authStore_->user();
    if (!user) {
        co_return;
    }
    // The ids are gathered before the wait, because the selection check below still needs them
    // once the store has dropped the sessions.
    QSet<QUuid> ids;
    for (const RewriteHistorySession& session : historyStore_->sessions(user->id, QString())) {
        ids.insert(session.id);
    }
    if (ids.isEmpty()) {
        co_return;
    }
    // The container may be destroyed while the coroutine is suspended; the pointer then turns null
    // and no member is touched after the wait.
    QPointer<AppContainer> self(this);
    const HistoryChange change = co_await historyStore_->clearSessions(user->id);
    if (!self) {
        co_return;
    }
    // Read after the wait, so a section chosen in the meantime counts. This step does not depend
    // on whether the save succeeded.
    if (selectedSection_.kind() == AppSection::Kind::history && ids.contains(selectedSection_.sessionId())) {
        setSelectedSection(AppSection::home());
    }
    if (change == HistoryChange::saved) {
        HUD::shared().show(tr("History cleared"), QStringLiteral("trash"));
    }
}

QCoro::Task<> AppContainer::deleteHistorySession(QUuid id) {
    const auto& user = authStore_->user();
    // An id that is not among this user's sessions ends here, before the store is asked to change
    // anything.
    if (!user || !historyStore_->session(id, user->id)) {
        co_return;
    }
    QPointer<AppContainer> self(this);
    const HistoryChange change = co_await historyStore_->deleteSession(id, user->id);
    // When nothing was deleted, the open section stays and no message appears.
    if (!self || change == HistoryChange::unchanged) {
        co_return;
    }
    if (selectedSection_ == AppSection::history(id)) {
        setSelectedSection(AppSection::home());
    }
    if (change == HistoryChange::saved) {
        HUD::shared().show(tr("History session deleted"), QStringLiteral("trash"));
    }
}

void AppContainer::showHistorySaveFailure(const QString& reason) {
    HUD::shared().show(tr("History could not be saved: ") + reason,
                       QStringLiteral("exclamationmark.triangle.fill"));
}

void AppContainer::tellAboutDamagedHistory(const RewriteState& finished) {
    const auto& keptAs = historyStore_->damagedFileKeptAs();
    // The flag is set only together with the notice, so a rewrite that does not succeed leaves the
    // notice for a later one.
    if (toldAboutDamagedHistory_ || finished.kind() != RewriteState::Kind::success || !keptAs) {
        return;
    }
    toldAboutDamagedHistory_ = true;
    HUD::shared().show(ShellNotices::damagedHistoryText(*keptAs),
                       QStringLiteral("exclamationmark.triangle.fill"));
}

void AppContainer::copyLatestVersion(const QString& sessionId) {
    // Text that is not a UUID parses to the null id.
    const QUuid id(sessionId);
    if (id.isNull()) {
        return;
    }
    // Only the recent sessions are searched. A match without a version copies nothing and shows no
    // message.
    for (const RewriteHistorySession& session : recentHistorySessions()) {
        if (session.id != id) {
            continue;
        }
        if (const auto latest = session.latestVersion()) {
            rewriteStore_->copyToPasteboard(latest->output);
            HUD::shared().show(tr("Copied to clipboard"), QStringLiteral("checkmark.circle.fill"));
        }
        return;
    }
}

}  // namespace tavlen
