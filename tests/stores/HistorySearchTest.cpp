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
// case, accents in either stored form, characters outside the basic plane, spaces and a change of
// user.
TEST(HistorySearchTest, SearchingAsTheQueryChangesMatchesAFreshSearch) {
    const QList<RewriteHistorySession> sessions{
        session("u", "Café au lait", 1, "coffee"),
        session("u", "CAFE noir", 2, "black", RewriteTone::polish, RewriteGenerationReason::toneChange),
        session("v", "café", 2, "other user"),
        session("u", "Straße und STRASSE", 2, "street 📦 box"),
        session("u", "ÉCOLE école", 0, "school", RewriteTone::concise, RewriteGenerationReason::regenerate),
        session("u", "nothing here", 3, "Tone Changed by hand"),
        // Accents as another program may store them: a letter followed by a combining mark.
        session("u", "Cre\u0300me bru\u0302le\u0301e", 4, "dessert"),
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
        "cr",
        "cre",
        "cre\u0300",
        "crè",
        "cre\u0300m",
        "CRÈME",
        "brûlée",
        "brule",
        "cafe\u0301",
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

// Texts that read alike match whichever form their accents were stored in, as a single character
// or as a letter with combining marks in any canonical order, and whatever their case; an accent
// still counts.
TEST(HistorySearchTest, CanonicallyEquivalentTextsFindEachOther) {
    const struct {
        const char* text;
        const char* needle;
        bool found;
    } cases[] = {
        {"Caf\u00E9", "cafe\u0301", true},
        {"Cafe\u0301", "caf\u00E9", true},
        {"CAFE\u0301", "caf\u00E9", true},
        {"Cafe\u0301 noir", "CAF\u00C9 N", true},
        {"\u00C5ngstr\u00F6m", "a\u030Angstro\u0308m", true},
        {"\u212B", "\u00E5", true},
        {"\u1EB9\u0301", "e\u0301\u0323", true},
        {"\uD55C\uAD6D\uC5B4", "\u1112\u1161\u11AB", true},
        {"\u0390", "\u03B9\u0308\u0301", true},
        {"Caf\u00E9", "cafe", false},
        {"Cafe\u0301", "cafe", false},
        {"cafe", "caf\u00E9", false},
        {"r\u00E9sum\u00E9", "re\u0300", false},
    };
    for (const auto& c : cases) {
        const QList<RewriteHistorySession> sessions{session("u", c.text, 1, "other words")};
        HistorySearch overFoldedTexts;
        overFoldedTexts.useFolded(foldForSearch(sessions));
        EXPECT_EQ(searchHistory(sessions, QStringLiteral("u"), QString::fromUtf8(c.needle)).size(),
                  c.found ? 1 : 0)
            << c.text << " / " << c.needle;
        EXPECT_EQ(overFoldedTexts.run(sessions, QStringLiteral("u"), QString::fromUtf8(c.needle)).size(),
                  c.found ? 1 : 0)
            << "folded " << c.text << " / " << c.needle;
    }
}

// Every character of the basic plane, and a few beyond it, folds as its canonical decomposition
// does, alone and between other letters: the fold normalises only the pieces of a text that need
// it, and must end where normalising the whole would.
TEST(HistorySearchTest, EveryCharacterFoldsAsItsDecompositionDoes) {
    const auto checkAlike = [](const QString& character) {
        const QString decomposed = character.normalized(QString::NormalizationForm_D);
        for (const QString& around : {QString(), QStringLiteral("a%1b"), QStringLiteral("\u00C9%1\u0100")}) {
            const QString text = around.isEmpty() ? character : around.arg(character);
            const QString other = around.isEmpty() ? decomposed : around.arg(decomposed);
            EXPECT_EQ(foldedText(text), foldedText(other)) << "U+" << std::hex << character.toUcs4().value(0);
        }
    };
    for (char32_t code = 0; code < 0x10000; ++code) {
        if (!QChar::isSurrogate(code)) {
            checkAlike(QString(QChar(static_cast<char16_t>(code))));
        }
    }
    for (const char32_t code : {U'\U0001D15E', U'\U00010400', U'\U0001F4E6', U'\U000110AB'}) {
        checkAlike(QString::fromUcs4(&code, 1));
    }
}

}  // namespace
}  // namespace tavlen
