/*
 * Pins the rules for global shortcuts: which key and modifier combinations are accepted, how they
 * are displayed and stored as JSON, and which messages a refusal shows. Reading and judging are
 * separate steps: fromJson checks only that the members are present, of the right type and in
 * range, while validate() decides whether the shortcut may be used. The remaining tests cover the
 * stored names and titles of shortcut actions, and the equality and hashing of app sections.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "model/AppSection.h"
#include "model/GlobalShortcut.h"
#include "model/ShortcutAction.h"

namespace tavlen {
namespace {

using M = GlobalShortcutModifiers;

// One row of the validation table. The modifiers are raw bits, so a row can also hold bits that
// stand for no modifier, and an empty expected means the shortcut is accepted.
struct ValidationCase {
    std::uint32_t keyCode;
    const char* key;
    std::uint8_t modifiers;
    std::optional<ShortcutValidationError> expected;
};

class ShortcutValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(ShortcutValidation, ChecksModifiersBeforeTheKey) {
    const ValidationCase& c = GetParam();
    const GlobalShortcut shortcut{c.keyCode, QString::fromUtf8(c.key), GlobalShortcutModifiers(c.modifiers)};
    // The modifiers are cast to int because a std::uint8_t would be streamed as a character.
    EXPECT_EQ(shortcut.validate(), c.expected) << c.keyCode << " " << c.key << " " << int(c.modifiers);
}

// Two known modifiers are needed, so 5 (1 + 4) passes and 1 fails. A bit above the low four fails
// the modifier check too: 31 holds all four modifiers plus 16 and is still refused. The row with
// code 50 and modifiers 1 is wrong twice and reports the modifiers, which shows the order of the
// checks. The key must be exactly the name of its code: for 15 that is "R", so "r" and "T" are
// refused, and a code without a name accepts no key, not even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutValidation,
    testing::Values(ValidationCase{15, "R", 3, std::nullopt},   //
                    ValidationCase{15, "R", 12, std::nullopt},  // shift + super
                    ValidationCase{29, "0", 15, std::nullopt},  //
                    ValidationCase{46, "M", 5, std::nullopt},   //
                    ValidationCase{15, "R", 1, ShortcutValidationError::requiresTwoModifiers},   //
                    ValidationCase{15, "R", 0, ShortcutValidationError::requiresTwoModifiers},   //
                    ValidationCase{15, "R", 17, ShortcutValidationError::requiresTwoModifiers},  //
                    ValidationCase{15, "R", 31, ShortcutValidationError::requiresTwoModifiers},  //
                    ValidationCase{50, "R", 1, ShortcutValidationError::requiresTwoModifiers},   //
                    ValidationCase{15, "r", 3, ShortcutValidationError::unsupportedKey},         //
                    ValidationCase{15, "T", 3, ShortcutValidationError::unsupportedKey},         //
                    ValidationCase{10, "", 3, ShortcutValidationError::unsupportedKey},          //
                    ValidationCase{47, "M", 3, ShortcutValidationError::unsupportedKey},         //
                    ValidationCase{50, "R", 3, ShortcutValidationError::unsupportedKey}));

// The table has gaps and does not follow the order of the digits: 22 is "6" and 23 is "5". Code 0
// is the real key "A", so zero must not be taken to mean that no key is set. The largest 32-bit
// code must give nullopt like any other gap.
TEST(GlobalShortcutKeyName, FollowsTheStoredKeyCodeTable) {
    const std::vector<std::pair<std::uint32_t, std::optional<QString>>> cases{
        {0, "A"},
        {6, "Z"},
        {10, std::nullopt},
        {11, "B"},
        {18, "1"},
        {22, "6"},
        {23, "5"},
        {24, std::nullopt},
        {25, "9"},
        {29, "0"},
        {36, std::nullopt},
        {41, std::nullopt},
        {44, std::nullopt},
        {45, "N"},
        {46, "M"},
        {47, std::nullopt},
        {0xFFFFFFFFu, std::nullopt},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(GlobalShortcut::keyName(code), name) << code;
    }
}

TEST(GlobalShortcutModifiers, ShowsKeysInAFixedOrderWhateverTheBuildOrder) {
    GlobalShortcutModifiers modifiers;
    modifiers.insert(M::command);
    modifiers.insert(M::shift);
    modifiers.insert(M::control);
    // Inserted as command, shift, control, yet shown with Ctrl first. The trailing plus lets
    // displayString() append the key name directly.
    EXPECT_EQ(modifiers.displaySymbols(), "Ctrl+Shift+Super+");
    EXPECT_EQ(GlobalShortcutModifiers().displaySymbols(), "");
    EXPECT_EQ((GlobalShortcut{15, "R", GlobalShortcutModifiers(3)}.displayString()), "Ctrl+Alt+R");

    modifiers.remove(M::shift);
    EXPECT_EQ(modifiers.rawValue(), M::control | M::command);
    EXPECT_TRUE(GlobalShortcutModifiers(1).isSubset(GlobalShortcutModifiers(3)));
    EXPECT_TRUE(GlobalShortcutModifiers(1).isDisjoint(GlobalShortcutModifiers(6)));
    // Exclusive or keeps the bits held by just one side: 3 (1 + 2) and 6 (2 + 4) share 2, which
    // leaves 1 + 4 = 5.
    EXPECT_EQ((GlobalShortcutModifiers(3) ^ GlobalShortcutModifiers(6)).rawValue(), 5);
}

TEST(GlobalShortcutJson, RoundTripsAndRejectsWrongTypes) {
    const GlobalShortcut shortcut{15, "R", GlobalShortcutModifiers(3)};
    // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared as a
    // whole.
    EXPECT_EQ(QJsonDocument(shortcut.toJson()).toJson(QJsonDocument::Compact),
              R"({"key":"R","keyCode":15,"modifiers":3})");
    EXPECT_EQ(GlobalShortcut::fromJson(shortcut.toJson()), shortcut);

    const auto decode = [](const char* json) {
        return GlobalShortcut::fromJson(QJsonDocument::fromJson(json).object());
    };
    // Decodes although validate() refuses 17: the value fits in eight bits, and decoding does not
    // judge its meaning.
    EXPECT_EQ(decode(R"({"keyCode":15,"key":"R","modifiers":17})")->modifiers.rawValue(), 17);
    EXPECT_FALSE(decode(R"({"keyCode":15,"key":"R"})"));
    EXPECT_FALSE(decode(R"({"keyCode":15,"key":"R","modifiers":"3"})"));
    // Numbers that do not fit the field are refused rather than converted: a negative or
    // fractional key code here, and below it 256, one more than eight bits can hold.
    EXPECT_FALSE(decode(R"({"keyCode":-1,"key":"R","modifiers":3})"));
    EXPECT_FALSE(decode(R"({"keyCode":1.5,"key":"R","modifiers":3})"));
    EXPECT_FALSE(decode(R"({"keyCode":15,"key":"R","modifiers":256})"));
}

TEST(ShortcutValidationError, CarriesTheUserFacingTexts) {
    EXPECT_EQ(shortcutValidationMessage(ShortcutValidationError::requiresTwoModifiers),
              "Use at least two modifiers with a letter or number.");
    EXPECT_EQ(shortcutValidationMessage(ShortcutValidationError::unsupportedKey),
              QString::fromUtf8("Use a letter from A\u2013Z or a number from 0\u20139."));
    // This error concerns two actions sharing a shortcut; no row of the validation table expects
    // it from validate(), which sees a single shortcut.
    EXPECT_EQ(shortcutValidationMessage(ShortcutValidationError::duplicate),
              "Choose a different shortcut for each rewrite action.");
}

TEST(ShortcutAction, RawValuesAndTitles) {
    EXPECT_EQ(shortcutActionFromRawValue("quickRewrite"), ShortcutAction::quickRewrite);
    EXPECT_EQ(shortcutActionFromRawValue("QuickRewrite"), std::nullopt);
    EXPECT_EQ(shortcutActionRawValue(ShortcutAction::rewriteSelection), "rewriteSelection");
    EXPECT_EQ(shortcutActionTitle(ShortcutAction::rewriteSelection), "Rewrite selection");
    EXPECT_EQ(shortcutActionTitle(ShortcutAction::quickRewrite), "Quick rewrite");
}

TEST(AppSection, HistoryPagesAreEqualOnlyForTheSameSession) {
    const QUuid first = QUuid::createUuid();
    EXPECT_EQ(AppSection::history(first), AppSection::history(first));
    EXPECT_NE(AppSection::history(first), AppSection::history(QUuid::createUuid()));
    EXPECT_EQ(AppSection::home(), AppSection::home());
    EXPECT_NE(AppSection::home(), AppSection::settings());
    // Equal sections must hash equally to work as keys in a QHash. Different sections may collide,
    // so that is not tested.
    EXPECT_EQ(qHash(AppSection::history(first)), qHash(AppSection::history(first)));
}

}  // namespace
}  // namespace tavlen
