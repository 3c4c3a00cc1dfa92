// The history sidebar's search, run on every keystroke over one user's sessions.
#pragma once

#include <QList>
#include <QString>

#include "model/RewriteHistory.h"

namespace tavlen {

// The sessions of `userId`, newest first (sessions updated at the same time keep their stored
// order), that contain the trimmed query, ignoring case, in their original text or in any
// version's output, tone title ("Polish") or reason title ("Tone changed"). An empty query keeps
// every session of the user.
QList<RewriteHistorySession> searchHistory(const QList<RewriteHistorySession>& sessions,
                                           const QString& userId, const QString& query);

}  // namespace tavlen
