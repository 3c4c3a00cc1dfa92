#include <gtest/gtest.h>

#include "stores/HistorySearch.h"

namespace tavlen {
namespace {

RewriteHistorySession session(const char* user, const char* original, int minute, const char* output,
                              RewriteTone tone = RewriteTone::casual,
                              RewriteGenerationReason reason = RewriteGenerationReason::initial) {
    const QDateTime updated(QDate(2025, 3, 1), QTime(10, minute), Qt::UTC);
    return RewriteHistorySession{
        QUuid::createUuid(),
        QString::fromLatin1(user),
        QString::fromUtf8(original),
        updated,
        updated,
        {RewriteVersion{QUuid::createUuid(), tone, QString::fromUtf8(output), updated, reason}}};
}

// One search typed, taken back and retyped gives at each step what a fresh search gives, across
// case, accents, characters outside the basic plane, spaces and a change of user.
TEST(HistorySearchTest, SearchingAsTheQueryChangesMatchesAFreshSearch) {
    const QList<RewriteHistorySession> sessions{
        session("u", "Café au lait", 1, "coffee"),
        session("u", "CAFE noir", 2, "black", RewriteTone::polish, RewriteGenerationReason::toneChange),
        session("v", "café", 2, "other user"),
        session("u", "Straße und STRASSE", 2, "street 📦 box"),
        session("u", "ÉCOLE école", 0, "school", RewriteTone::concise, RewriteGenerationReason::regenerate),
        session("u", "nothing here", 3, "Tone Changed by hand"),
    };
    const QStringList queries{
        "c",
        "ca",
        "caf",
        "café",
        "café ",
        "café a",
        "café",
        "caf",
        "CAF",
        "CAFÉ",
        "afé",
        "",
        "  ",
        "É",
        "éc",
        "écol",
        "ÉCOLE",
        "e",
        "tone",
        "tone c",
        "tone changed",
        "tone changed!",
        "changed",
        "ss",
        "straße",
        "STRASSE",
        "📦",
        "📦 box",
        "x 📦",
        "polish",
        "regenerated",
        "",
        "zq",
        "z",
        "",
    };
    for (const QString& user : {QStringLiteral("u"), QStringLiteral("v")}) {
        HistorySearch search;
        for (const QString& query : queries) {
            EXPECT_EQ(search.run(sessions, user, query), searchHistory(sessions, user, query))
                << user.toStdString() << " '" << query.toStdString() << "'";
        }
    }

    HistorySearch search;
    for (const QString& query : queries) {
        const QString& user = query.size() % 2 ? QStringLiteral("u") : QStringLiteral("v");
        EXPECT_EQ(search.run(sessions, user, query), searchHistory(sessions, user, query))
            << user.toStdString() << " '" << query.toStdString() << "'";
    }
}

}  // namespace
}  // namespace tavlen
