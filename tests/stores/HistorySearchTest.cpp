#include <gtest/gtest.h>

#include "stores/FoldedText.h"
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

    HistorySearch overFoldedTexts;
    overFoldedTexts.useFolded(foldForSearch(sessions));
    for (const QString& query : queries) {
        EXPECT_EQ(overFoldedTexts.run(sessions, QStringLiteral("u"), query),
                  searchHistory(sessions, QStringLiteral("u"), query))
            << "folded '" << query.toStdString() << "'";
    }
}

// A plain search over folded texts finds what the case-insensitive search finds: letters whose
// folding is special, accents (never folded away), other scripts and characters beyond the basic
// plane.
TEST(HistorySearchTest, FoldedTextsMatchWhatTheCaseInsensitiveSearchMatches) {
    const struct {
        const char* text;
        const char* needle;
    } cases[] = {
        {"Invoice 47", "INVOICE 4"},
        {"ÉCOLE", "école"},
        {"école", "ECOLE"},
        {"Straße", "STRASSE"},
        {"STRASSE", "straße"},
        {"\u1E9E", "ß"},
        {"ΣΊΣΥΦΟΣ", "σίσυφος"},
        {"σίσυφος", "ΣΊΣΥΦΟς"},
        {"Привет, Мир", "пРИВЕТ, мИР"},
        {"ＦＵＬＬ ｗｉｄｔｈ", "ｆｕｌｌ ＷＩＤＴＨ"},
        {"ﬁle", "FILE"},
        {"5 \u212A", "5 k"},
        {"\u00B5s", "\u03BCS"},
        {"İstanbul", "istanbul"},
        {"Istanbul", "ıstanbul"},
        {"\u01C4 \u01C5", "\u01C6 \u01C6"},
        {"\U00010400\U00010401", "\U00010428\U00010429"},
        {"📦 Box", "📦 bOX"},
        {"\U0001E900", "\U0001E922"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString needle = QString::fromUtf8(c.needle);
        EXPECT_EQ(foldedText(text).contains(foldedText(needle)), text.contains(needle, Qt::CaseInsensitive))
            << c.text << " / " << c.needle;
    }
}

}  // namespace
}  // namespace tavlen
