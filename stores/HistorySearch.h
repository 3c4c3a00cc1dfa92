// The history sidebar's search, run on every keystroke over one user's sessions.
#pragma once

#include <QList>
#include <QString>

#include <vector>

#include "model/RewriteHistory.h"

namespace tavlen {

// The sessions of `userId`, newest first (sessions updated at the same time keep their stored
// order), that contain the trimmed query, ignoring case and the form a text's accents were stored
// in (FoldedText.h), in their original text or in any version's output, tone title ("Polish") or
// reason title ("Tone changed"). An empty query keeps every session of the user.
QList<RewriteHistorySession> searchHistory(const QList<RewriteHistorySession>& sessions,
                                           const QString& userId, const QString& query);

// The texts of one session that the search reads (its original text, then each version's output),
// folded once so that a query is a plain substring scan over them.
using FoldedSession = QStringList;
// Every session's texts folded, in the list's order: a moment's work for a long history, best
// done off the UI thread.
QList<FoldedSession> foldForSearch(const QList<RewriteHistorySession>& sessions);

// The same search run again and again over one list while someone types. The user's sessions are
// put in order once, and a query whose fold contains an earlier one's looks only among that one's
// matches: whatever contains the longer text contains the shorter. Taking keys back returns the
// earlier results as they were.
class HistorySearch {
public:
    // Forgets every earlier result and the folded texts; the list searched must not change
    // without it.
    void reset();
    // The folded texts of the list searched, at the same positions, until the next reset. Without
    // them each text is folded as it is read; the results are the same.
    void useFolded(QList<FoldedSession> folded);
    QList<RewriteHistorySession> run(const QList<RewriteHistorySession>& sessions, const QString& userId,
                                     const QString& query);

private:
    struct Step {
        QString needle;  // folded
        // Positions in the list searched, newest session first.
        std::vector<qsizetype> matches;
    };

    QString userId_;
    QList<FoldedSession> folded_;
    // The user's sessions under the empty needle, then each needle containing the one before it.
    std::vector<Step> steps_;
};

}  // namespace tavlen
