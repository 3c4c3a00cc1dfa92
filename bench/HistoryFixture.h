// A history of the size a long-time user reaches, for the benchmarks: every fourth session
// belongs to another account, each has one to three versions of a few sentences.
#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <random>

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

// A history as people make it, for timing the program from outside: most texts are a sentence
// or two, some are paragraphs and a few are long documents (about 500 characters on average), in
// several languages; a session holds one to four versions, and some are taken up again days
// later, so the stored order is not the order of updates. Every fourth session belongs to another
// account. The same count always gives the same texts and dates.
inline QList<RewriteHistorySession> makeRealisticHistory(qsizetype count,
                                                         const QString& userId = QStringLiteral("me")) {
    const QStringList sentences{
        QStringLiteral("Thanks for the quick reply, I will look at the draft tomorrow morning."),
        QStringLiteral("Could you check the numbers in the second table once more before Friday?"),
        QStringLiteral("The meeting with the design team moved to Thursday in room %1."),
        QStringLiteral("Please find attached the invoice %1 for the work done in March."),
        QStringLiteral("I think we should ship the smaller release first and gather feedback."),
        QStringLiteral("Sorry for the late answer, the last two weeks were busier than planned."),
        QStringLiteral("Our budget review showed that travel costs rose by twelve percent."),
        QStringLiteral("Let me know if the new onboarding flow works for your customers."),
        QStringLiteral("The server logs show timeouts on node %1 every night."),
        QStringLiteral("We agreed to keep the old API running until the end of the quarter."),
        QStringLiteral("Write a prompt that summarises a long support ticket in three bullet points."),
        QStringLiteral("Happy birthday! I hope you have a wonderful day with your family."),
        QStringLiteral("Der Termin am Montag passt mir leider nicht, wäre Dienstag möglich?"),
        QStringLiteral("Merci pour votre retour rapide, je vous envoie le résumé demain."),
        QStringLiteral("¿Podrías revisar la propuesta antes de la reunión del jueves?"),
        QStringLiteral("The café on the corner now opens at seven, perfect for early calls."),
        QStringLiteral("Our quarterly report is due next week; the charts still need work."),
        QStringLiteral("I reviewed the contract and marked three clauses that need legal advice."),
        QStringLiteral("Can we move the retrospective to the afternoon so everyone can join?"),
        QStringLiteral("The shipment left the warehouse on Tuesday and should arrive soon 📦."),
        QStringLiteral("Remember to rotate the access keys before the audit on the 14th."),
        QStringLiteral("Kindly confirm the hotel booking for the conference in Lisbon."),
        QStringLiteral("Our new hire starts on Monday; her laptop and badge are ready."),
        QStringLiteral("The naïve approach works for small inputs but not for the full data set."),
    };
    std::mt19937 random(20240101);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto text = [&] {
        const int share = pick(0, 99);
        const int length = share < 50   ? pick(1, 2)
                           : share < 80 ? pick(3, 6)
                           : share < 95 ? pick(7, 20)
                                        : pick(25, 60);
        QStringList picked;
        for (int n = 0; n < length; ++n) {
            const QString& sentence = sentences[pick(0, static_cast<int>(sentences.size()) - 1)];
            // Numbers (invoices, rooms) make texts differ as real ones do.
            picked.append(sentence.contains(QLatin1Char('%')) ? sentence.arg(pick(100, 9999)) : sentence);
        }
        // Paragraphs of four sentences.
        QString joined;
        for (int n = 0; n < picked.size(); ++n) {
            joined += (n == 0       ? QString()
                       : n % 4 == 0 ? QStringLiteral("\n\n")
                                    : QStringLiteral(" ")) +
                      picked[n];
        }
        return joined;
    };
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC);
    QList<RewriteHistorySession> sessions;
    sessions.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const QDateTime created = start.addSecs(i * 3000 + pick(0, 600));
        RewriteHistorySession session{
            QUuid::createUuid(), i % 4 == 0 ? QStringLiteral("other") : userId, text(), created, created, {}};
        const int versions = pick(0, 9) < 6 ? 1 : pick(2, 4);
        // One in twenty is taken up again within the next weeks.
        const qint64 resumedAfter = pick(0, 19) == 0 ? pick(86400, 30 * 86400) : 0;
        for (int v = 0; v < versions; ++v) {
            const RewriteGenerationReason reason = v == 0            ? RewriteGenerationReason::initial
                                                   : pick(0, 1) == 0 ? RewriteGenerationReason::regenerate
                                                                     : RewriteGenerationReason::toneChange;
            session.versions.append(RewriteVersion{QUuid::createUuid(), allRewriteTones[pick(0, 4)], text(),
                                                   created.addSecs(v * 40 + (v > 0 ? resumedAfter : 0)),
                                                   reason});
        }
        session.updatedAt = session.versions.last().createdAt;
        sessions.append(session);
    }
    return sessions;
}

}  // namespace tavlen::bench
