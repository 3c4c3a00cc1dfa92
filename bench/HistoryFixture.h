// A history of the size a long-time user reaches, for the benchmarks: every fourth session
// belongs to another account, each has one to three versions of a few sentences.
#pragma once

#include <QDateTime>
#include <QList>
#include <QUuid>

#include "model/RewriteHistory.h"

namespace tavlen::bench {

inline QList<RewriteHistorySession> makeHistory(qsizetype count,
                                                const QString& userId = QStringLiteral("me")) {
    const QString words = QStringLiteral(
        "Thanks for the quick reply, I will look at the draft tomorrow morning and send my notes before the "
        "meeting. Could you check the numbers in the second table once more? ");
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    QList<RewriteHistorySession> sessions;
    sessions.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const QDateTime created = start.addSecs(i * 37);
        RewriteHistorySession session{QUuid::createUuid(),
                                      i % 4 == 0 ? QStringLiteral("other") : userId,
                                      words + QString::number(i),
                                      created,
                                      created,
                                      {}};
        for (qsizetype v = 0; v <= i % 3; ++v) {
            session.versions.append(RewriteVersion{QUuid::createUuid(), allRewriteTones[(i + v) % 5],
                                                   words.left(120) + QString::number(v), created.addSecs(v),
                                                   allRewriteGenerationReasons[v % 3]});
        }
        session.updatedAt = session.versions.last().createdAt;
        sessions.append(session);
    }
    return sessions;
}

}  // namespace tavlen::bench
