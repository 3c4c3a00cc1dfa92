// The history as the status menu and the main window act on it: only ever the signed-in user's
// sessions.
#include "app/AppContainer.h"
#include "app/HUD.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"

#include <QSet>

namespace tavlen {

namespace {
constexpr qsizetype recentSessionLimit = 20;
}

QList<RewriteHistorySession> AppContainer::recentHistorySessions() const {
    const auto& user = authStore_->user();
    if (!user) {
        return {};
    }
    return historyStore_->sessions(user->id, QString()).mid(0, recentSessionLimit);
}

void AppContainer::clearHistory() {
    const auto& user = authStore_->user();
    if (!user) {
        return;
    }
    QSet<QUuid> ids;
    for (const RewriteHistorySession& session : historyStore_->sessions(user->id, QString())) {
        ids.insert(session.id);
    }
    if (ids.isEmpty()) {
        return;
    }
    historyStore_->clearSessions(user->id);
    if (selectedSection_.kind() == AppSection::Kind::history && ids.contains(selectedSection_.sessionId())) {
        setSelectedSection(AppSection::home());
    }
    HUD::shared().show(tr("History cleared"), QStringLiteral("trash"));
}

void AppContainer::deleteHistorySession(const QUuid& id) {
    const auto& user = authStore_->user();
    if (!user || !historyStore_->session(id, user->id)) {
        return;
    }
    historyStore_->deleteSession(id, user->id);
    if (selectedSection_ == AppSection::history(id)) {
        setSelectedSection(AppSection::home());
    }
    HUD::shared().show(tr("History session deleted"), QStringLiteral("trash"));
}

void AppContainer::copyLatestVersion(const QString& sessionId) {
    const QUuid id(sessionId);
    if (id.isNull()) {
        return;
    }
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
