/*
 * Checks how a rewrite tone maps to and from its stored string, its JSON form, and the texts,
 * symbol and colour shown for it. A stored string enters by three routes that treat an unknown
 * value differently: rewriteToneFromRawValue gives nullopt, rewriteToneFromJson throws a
 * DecodingError that names the place, and toneLook falls back to a placeholder look. The texts are
 * compared in plain English first, then once more with a translator that marks what passes through
 * it.
 */
#include "model/JsonDecoding.h"
#include "model/RewriteTone.h"
#include "tests/support/MarkingTranslator.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

// The stored string and the enumerator can differ: polish is stored as "fixGrammar", so "polish"
// itself is refused. The last rows show that neither a different letter case nor a trailing space
// is forgiven.
TEST(RewriteToneTest, RawValuesAreExactAndCaseSensitive) {
    struct Case {
        const char* raw;
        std::optional<RewriteTone> tone;
    };
    const Case cases[] = {
        {"improvePrompt", RewriteTone::improvePrompt},
        {"fixGrammar", RewriteTone::polish},
        {"professional", RewriteTone::professional},
        {"casual", RewriteTone::casual},
        {"concise", RewriteTone::concise},
        {"polish", std::nullopt},
        {"FixGrammar", std::nullopt},
        {"concise ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rewriteToneFromRawValue(QString::fromLatin1(c.raw)), c.tone) << c.raw;
    }
}

TEST(RewriteToneTest, TableRowsInDeclaredOrder) {
    struct Row {
        const char* raw;
        const char* analytics;
        const char* title;
        const char* subtitle;
        const char* symbol;
    };
    const Row rows[] = {
        {"improvePrompt", "improve_prompt", "Improve Prompt", "Clearer prompt for an LLM", "sparkles"},
        {"fixGrammar", "fix_grammar", "Polish", "Grammar, clarity & small improvements", "checkmark.circle"},
        {"professional", "professional", "Professional", "Formal and polished", "briefcase"},
        {"casual", "casual", "Casual", "Relaxed and conversational", "bubble.left.and.bubble.right"},
        {"concise", "concise", "Concise", "Shorter, same meaning", "scissors"},
    };
    // Must stop the test on a mismatch: the loop below takes its bound from allRewriteTones, so a
    // tone added there without a row here would read past the end of rows.
    ASSERT_EQ(std::size(rows), allRewriteTones.size());
    for (std::size_t i = 0; i < allRewriteTones.size(); ++i) {
        const RewriteTone tone = allRewriteTones[i];
        EXPECT_EQ(rawValue(tone), rows[i].raw);
        EXPECT_EQ(analyticsMode(tone), rows[i].analytics);
        EXPECT_EQ(title(tone), rows[i].title);
        EXPECT_EQ(subtitle(tone), rows[i].subtitle);
        EXPECT_EQ(systemImage(tone), rows[i].symbol);
        // Only validity is asked of the tints here; concise alone has its exact colour pinned, in
        // the next test.
        EXPECT_TRUE(tint(tone).isValid());
    }
}

TEST(RewriteToneTest, ConciseHasItsOwnFixedColour) {
    const QColor concise = tint(RewriteTone::concise);
    // The colour is given as fractions of 255 and rounded to the nearest step: 242.25 becomes 242,
    // 158.1 becomes 158 and 30.6 becomes 31.
    EXPECT_EQ(concise.red(), qRound(0.95 * 255));
    EXPECT_EQ(concise.green(), qRound(0.62 * 255));
    EXPECT_EQ(concise.blue(), qRound(0.12 * 255));
    EXPECT_EQ(concise.alpha(), 255);
}

TEST(RewriteToneTest, JsonIsTheRawValueString) {
    EXPECT_EQ(toJson(RewriteTone::polish), QJsonValue(QStringLiteral("fixGrammar")));
    EXPECT_EQ(rewriteToneFromJson(QJsonValue(QStringLiteral("fixGrammar")), QStringLiteral("tone")),
              RewriteTone::polish);
    // Caught by hand because EXPECT_THROW would not let the test look at the error's kind and
    // path. The path is the one the caller passed in, handed back unchanged.
    try {
        rewriteToneFromJson(QJsonValue(QStringLiteral("polish")), QStringLiteral("versions[0].tone"));
        FAIL() << "decoding the case name must fail";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.path(), QStringLiteral("versions[0].tone"));
    }
    EXPECT_THROW(rewriteToneFromJson(QJsonValue(3), QStringLiteral("tone")), DecodingError);
}

TEST(RewriteToneTest, LookOfARawValue) {
    const ToneLook known = toneLook(u"fixGrammar");
    EXPECT_EQ(known.title, QStringLiteral("Polish"));
    EXPECT_EQ(known.systemImage, QStringLiteral("checkmark.circle"));
    EXPECT_EQ(known.tint, tint(RewriteTone::polish));

    const ToneLook unknown = toneLook(u"shakespearean");
    EXPECT_EQ(unknown.title, QStringLiteral("Unknown"));
    EXPECT_EQ(unknown.systemImage, QStringLiteral("questionmark"));
    // An unknown tone has a title and a symbol but no tint, so a caller must check before using
    // the colour.
    EXPECT_FALSE(unknown.tint.has_value());
}

// Every view shows the tones' titles and descriptions: they are the program's text to translate,
// as a tone the program does not know is.
TEST(RewriteToneTest, TitlesAndDescriptionsAreTranslated) {
    // QCoreApplication refers to argc and argv for as long as it lives, so both are locals
    // declared before it.
    int argc = 1;
    char name[] = "tavlen_model_tests";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    const testing::MarkingTranslator translation;
    using testing::MarkingTranslator;
    EXPECT_EQ(title(RewriteTone::improvePrompt), MarkingTranslator::marked(QStringLiteral("Improve Prompt")));
    for (const RewriteTone tone : allRewriteTones) {
        EXPECT_TRUE(title(tone).startsWith(QLatin1Char('['))) << rawValue(tone).toStdString();
        EXPECT_TRUE(subtitle(tone).startsWith(QLatin1Char('['))) << rawValue(tone).toStdString();
    }
    EXPECT_EQ(toneLook(u"fixGrammar").title, MarkingTranslator::marked(QStringLiteral("Polish")));
    EXPECT_EQ(toneLook(u"shakespearean").title, MarkingTranslator::marked(QStringLiteral("Unknown")));
}

}  // namespace
}  // namespace tavlen
