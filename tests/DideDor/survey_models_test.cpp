// The survey vocabulary: raw values of its enumerations, the response constructors, the display
// models and the do-nothing renderer.
#include <gtest/gtest.h>

#include <type_traits>

#include "DideDor/surveys/surveys_delegate.h"

namespace didedor {
namespace {

// The table gives each raw integer the case expected from three converters, with an empty optional
// where the converter must refuse it. The enumerations differ in length: response types run from 0
// to 4, rating and content types only from 0 to 1, so 2 is openEnded for the first converter and
// nothing for the other two. -1 and 5 lie just outside the widest range, and INT64_MAX far outside
// it.
TEST(SurveyModelsTest, RawValuesMakeOnlyTheCasesTheyName) {
    struct Case {
        int64_t raw;
        std::optional<DideDorSurveyResponseType> response;
        std::optional<DideDorDisplaySurveyRatingType> rating;
        std::optional<DideDorDisplaySurveyTextContentType> content;
    };
    using R = DideDorSurveyResponseType;
    const Case cases[] = {
        {-1, {}, {}, {}},
        {0, R::link, DideDorDisplaySurveyRatingType::number, DideDorDisplaySurveyTextContentType::html},
        {1, R::rating, DideDorDisplaySurveyRatingType::emoji, DideDorDisplaySurveyTextContentType::text},
        {2, R::openEnded, {}, {}},
        {3, R::singleChoice, {}, {}},
        {4, R::multipleChoice, {}, {}},
        {5, {}, {}, {}},
        {INT64_MAX, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // All rows fail on the same source lines, so the trace adds the raw value that tells them
        // apart.
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(surveyResponseTypeFromRaw(c.raw), c.response);
        EXPECT_EQ(ratingTypeFromRaw(c.raw), c.rating);
        EXPECT_EQ(textContentTypeFromRaw(c.raw), c.content);
        // Checks the way back: the enumerator's own number must equal the raw value, so
        // renumbering the enumeration fails here even if the converter is changed to match. Rows
        // without a response have nothing to cast, and dereferencing an empty optional would be
        // undefined.
        if (c.response) {
            EXPECT_EQ(static_cast<int64_t>(*c.response), c.raw);
        }
    }
}

// Every field a constructor does not name stays absent, so a renderer can tell the kinds apart.
TEST(SurveyModelsTest, EachResponseConstructorSetsItsTypeAndOnlyItsField) {
    const auto link = DideDorSurveyResponse::link(false);
    EXPECT_EQ(link.type, DideDorSurveyResponseType::link);
    // An empty optional compares unequal to false, so this separates a link that was not clicked
    // from an answer that was never given.
    EXPECT_EQ(link.linkClicked, false);
    // The operands test presence, not content: a field holding 0 or an empty string would count as
    // set and fail the check.
    EXPECT_FALSE(link.ratingValue || link.textValue || link.selectedOptions);

    const auto rating = DideDorSurveyResponse::rating(7);
    EXPECT_EQ(rating.type, DideDorSurveyResponseType::rating);
    EXPECT_EQ(rating.ratingValue, 7);
    EXPECT_FALSE(rating.linkClicked || rating.textValue || rating.selectedOptions);
    // A missing rating stays absent and is not turned into 0, which a reader could take for a real
    // score.
    EXPECT_FALSE(DideDorSurveyResponse::rating(std::nullopt).ratingValue);

    const auto open = DideDorSurveyResponse::openEnded("too slow");
    EXPECT_EQ(open.type, DideDorSurveyResponseType::openEnded);
    EXPECT_EQ(open.textValue, "too slow");
    EXPECT_FALSE(open.linkClicked || open.ratingValue || open.selectedOptions);

    const auto multiple = DideDorSurveyResponse::multipleChoice(std::vector<std::string>{"a", "b"});
    EXPECT_EQ(multiple.type, DideDorSurveyResponseType::multipleChoice);
    // Vector equality covers order as well as content, so the options must come back as they were
    // given.
    EXPECT_EQ(multiple.selectedOptions, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(multiple.linkClicked || multiple.ratingValue || multiple.textValue);
    EXPECT_FALSE(DideDorSurveyResponse::multipleChoice(std::nullopt).selectedOptions);
}

// Single and multiple choice share selectedOptions, so a reader handles both through one list and
// tells them apart by type. "Yes" becomes a list of one; no choice leaves the list absent, which
// differs from an empty list or a list with one empty string.
TEST(SurveyModelsTest, ASingleChoiceIsAOneElementListOrAbsent) {
    const auto chosen = DideDorSurveyResponse::singleChoice("Yes");
    EXPECT_EQ(chosen.type, DideDorSurveyResponseType::singleChoice);
    EXPECT_EQ(chosen.selectedOptions, std::vector<std::string>{"Yes"});

    const auto none = DideDorSurveyResponse::singleChoice(std::nullopt);
    EXPECT_EQ(none.type, DideDorSurveyResponseType::singleChoice);
    EXPECT_FALSE(none.selectedOptions);
    EXPECT_FALSE(none.textValue);
}

// Each trait asks whether an object could be made from no arguments. A default constructor added
// to one of these types would let a half-filled model reach a renderer, and would fail here.
TEST(SurveyModelsTest, ModelsCannotBeMadeWithoutTheirFields) {
    EXPECT_FALSE(std::is_default_constructible_v<DideDorDisplaySurvey>);
    EXPECT_FALSE(std::is_default_constructible_v<DideDorDisplaySurveyAppearance>);
    EXPECT_FALSE(std::is_default_constructible_v<DideDorDisplaySurveyQuestion>);
    EXPECT_FALSE(std::is_default_constructible_v<DideDorNextSurveyQuestion>);
    EXPECT_FALSE(std::is_default_constructible_v<DideDorSurveyResponse>);
}

// The two questions differ on purpose in content type, optional flag, description and button text,
// so a field that is dropped or swapped between them shows up in the comparisons.
DideDorDisplaySurvey twoQuestionSurvey() {
    const DideDorDisplaySurveyQuestion rateUs("q1", "How was it?", "<b>Be honest</b>",
                                              DideDorDisplaySurveyTextContentType::html, false, std::nullopt);
    const DideDorDisplaySurveyQuestion pick("q2", "Which tone?", std::nullopt,
                                            DideDorDisplaySurveyTextContentType::text, true, "Send");
    // The questions are held by pointer so that two kinds fit in one list; stored by value as the
    // base type they would lose their rating or choice fields. The appearance names four fields
    // and leaves the others to their defaults.
    return DideDorDisplaySurvey("s1", "Onboarding",
                                {std::make_shared<DideDorDisplayRatingQuestion>(
                                     rateUs, DideDorDisplaySurveyRatingType::number, 1, 5, "Bad", "Great"),
                                 std::make_shared<DideDorDisplayChoiceQuestion>(
                                     pick, std::vector<std::string>{"Calm", "Bold"}, true, false, false)},
                                DideDorDisplaySurveyAppearance{.backgroundColor = "#ffffff",
                                                               .surveyPopupDelaySeconds = 2.5,
                                                               .displayThankYouMessage = true,
                                                               .thankYouMessageHeader = "Thanks"},
                                std::nullopt, std::nullopt);
}

TEST(SurveyModelsTest, ASurveyKeepsItsQuestionsInOrderWithTheirKinds) {
    const auto survey = twoQuestionSurvey();
    ASSERT_EQ(survey.questions.size(), 2u);

    // The cast gives null when the question is of another kind, and the assertion then ends the
    // test before the pointer is used. The pointer is borrowed from the survey, which must stay
    // alive as long as it is read.
    const auto* rating = dynamic_cast<const DideDorDisplayRatingQuestion*>(survey.questions[0].get());
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(rating->id, "q1");
    EXPECT_EQ(rating->questionDescription, "<b>Be honest</b>");
    EXPECT_EQ(rating->questionDescriptionContentType, DideDorDisplaySurveyTextContentType::html);
    EXPECT_FALSE(rating->isOptional);
    EXPECT_EQ(rating->scaleLowerBound, 1);
    EXPECT_EQ(rating->scaleUpperBound, 5);
    EXPECT_EQ(rating->upperBoundLabel, "Great");

    const auto* choice = dynamic_cast<const DideDorDisplayChoiceQuestion*>(survey.questions[1].get());
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->buttonText, "Send");
    EXPECT_EQ(choice->choices, (std::vector<std::string>{"Calm", "Bold"}));
    EXPECT_TRUE(choice->hasOpenChoice);

    ASSERT_TRUE(survey.appearance);
    EXPECT_EQ(survey.appearance->backgroundColor, "#ffffff");
    EXPECT_EQ(survey.appearance->surveyPopupDelaySeconds, 2.5);
    EXPECT_TRUE(survey.appearance->displayThankYouMessage);
    EXPECT_FALSE(survey.appearance->textColor);
    EXPECT_FALSE(survey.appearance->thankYouMessageDescriptionContentType);
}

// The three callbacks add to one counter, which is read only after cleanupSurveys, so a call made
// by either method would show.
TEST(SurveyModelsTest, TheDefaultRendererCallsNoneOfItsCallbacks) {
    DideDorSurveysDefaultDelegate delegate;
    int calls = 0;
    delegate.renderSurvey(
        twoQuestionSurvey(), [&](const DideDorDisplaySurvey&) { ++calls; },
        [&](const DideDorDisplaySurvey&, int64_t, const DideDorSurveyResponse&) {
            ++calls;
            return std::optional<DideDorNextSurveyQuestion>();
        },
        [&](const DideDorDisplaySurvey&, bool) { ++calls; });
    delegate.cleanupSurveys();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace didedor
