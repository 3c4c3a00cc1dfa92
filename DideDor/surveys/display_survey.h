// What a host's survey renderer is given to draw: a survey, its look and its questions. The models
// are immutable once made; the SDK hands them out and never changes them under the renderer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DideDor/surveys/survey_enums.h"

namespace didedor {

// The survey's look; every colour and text the survey does not set is absent.
struct DideDorDisplaySurveyAppearance {
    // The empty defaults let an aggregate initialiser leave out what the survey does not set.
    // Const fields still allow copying but rule out assignment, so a different look means building
    // a new object.
    const std::optional<std::string> fontFamily{};
    const std::optional<std::string> backgroundColor{};
    const std::optional<std::string> borderColor{};
    const std::optional<std::string> submitButtonColor{};
    const std::optional<std::string> submitButtonText{};
    const std::optional<std::string> submitButtonTextColor{};
    const std::optional<std::string> textColor{};
    const std::optional<std::string> descriptionTextColor{};
    const std::optional<std::string> ratingButtonColor{};
    const std::optional<std::string> ratingButtonActiveColor{};
    const std::optional<std::string> inputBackground{};
    const std::optional<std::string> inputTextColor{};
    const std::optional<std::string> placeholder{};
    // A double, so fractions of a second can be given.
    const std::optional<double> surveyPopupDelaySeconds{};
    const bool displayThankYouMessage;  // no default: a survey must say
    const std::optional<std::string> thankYouMessageHeader{};
    const std::optional<std::string> thankYouMessageDescription{};
    // Tells how to read thankYouMessageDescription. It can be absent, unlike the content type of a
    // question's description.
    const std::optional<DideDorDisplaySurveyTextContentType> thankYouMessageDescriptionContentType{};
    const std::optional<std::string> thankYouMessageCloseButtonText{};
};

// What every kind of question has; the kinds below add their own fields.
class DideDorDisplaySurveyQuestion {
public:
    DideDorDisplaySurveyQuestion(std::string id, std::string question,
                                 std::optional<std::string> questionDescription,
                                 DideDorDisplaySurveyTextContentType questionDescriptionContentType,
                                 bool isOptional, std::optional<std::string> buttonText);
    // Questions are held through pointers to this base, so deletion has to reach the actual kind.
    // Being virtual, it also lets a renderer find the kind with dynamic_cast.
    virtual ~DideDorDisplaySurveyQuestion() = default;

    const std::string id;
    const std::string question;
    const std::optional<std::string> questionDescription;
    // Set even when questionDescription is absent; it then has no text to apply to.
    const DideDorDisplaySurveyTextContentType questionDescriptionContentType;
    const bool isOptional;
    const std::optional<std::string> buttonText;

protected:
    // Lets the kinds below copy the common part into themselves, while outside code cannot copy a
    // question through the base and lose the fields of its kind.
    DideDorDisplaySurveyQuestion(const DideDorDisplaySurveyQuestion&) = default;
};

// A free-text answer.
class DideDorDisplayOpenQuestion final : public DideDorDisplaySurveyQuestion {
public:
    // Adds no field, so the type itself is what marks the question as free text. The common part
    // is copied, which leaves the caller's object usable for further questions.
    explicit DideDorDisplayOpenQuestion(const DideDorDisplaySurveyQuestion& common)
        : DideDorDisplaySurveyQuestion(common) {}
};

class DideDorDisplayLinkQuestion final : public DideDorDisplaySurveyQuestion {
public:
    DideDorDisplayLinkQuestion(const DideDorDisplaySurveyQuestion& common, std::optional<std::string> link)
        : DideDorDisplaySurveyQuestion(common), link(std::move(link)) {}

    // Absent when the question was given no link; the text is stored without any check of its
    // form.
    const std::optional<std::string> link;
};

// A question answered on a numeric scale, with a label for each end.
class DideDorDisplayRatingQuestion final : public DideDorDisplaySurveyQuestion {
public:
    DideDorDisplayRatingQuestion(const DideDorDisplaySurveyQuestion& common,
                                 DideDorDisplaySurveyRatingType ratingType, int64_t scaleLowerBound,
                                 int64_t scaleUpperBound, std::string lowerBoundLabel,
                                 std::string upperBoundLabel)
        : DideDorDisplaySurveyQuestion(common),
          ratingType(ratingType),
          scaleLowerBound(scaleLowerBound),
          scaleUpperBound(scaleUpperBound),
          lowerBoundLabel(std::move(lowerBoundLabel)),
          upperBoundLabel(std::move(upperBoundLabel)) {}

    // Affects only how the scale is drawn; the bounds are integers for emoji as well as for
    // numbers.
    const DideDorDisplaySurveyRatingType ratingType;
    // Both bounds are stored as given; the constructor does not compare them.
    const int64_t scaleLowerBound;
    const int64_t scaleUpperBound;
    // The labels are plain strings, so a missing one can only appear as empty text, not as an
    // absent value.
    const std::string lowerBoundLabel;
    const std::string upperBoundLabel;
};

// Serves single and multiple choice alike; isMultipleChoice tells them apart, where the answers
// have two separate response types.
class DideDorDisplayChoiceQuestion final : public DideDorDisplaySurveyQuestion {
public:
    DideDorDisplayChoiceQuestion(const DideDorDisplaySurveyQuestion& common, std::vector<std::string> choices,
                                 bool hasOpenChoice, bool shuffleOptions, bool isMultipleChoice)
        : DideDorDisplaySurveyQuestion(common),
          choices(std::move(choices)),
          hasOpenChoice(hasOpenChoice),
          shuffleOptions(shuffleOptions),
          isMultipleChoice(isMultipleChoice) {}

    // Kept in the order given. The constructor does not shuffle them, so a renderer that honours
    // shuffleOptions has to do it itself.
    const std::vector<std::string> choices;
    // Only says that an open choice exists; this class does not record which entry of choices it
    // is.
    const bool hasOpenChoice;
    const bool shuffleOptions;
    const bool isMultipleChoice;
};

// A survey as the renderer shows it; two surveys are the same survey when their ids are equal.
class DideDorDisplaySurvey {
public:
    using Date = std::chrono::system_clock::time_point;

    DideDorDisplaySurvey(std::string id, std::string name,
                         std::vector<std::shared_ptr<const DideDorDisplaySurveyQuestion>> questions,
                         std::optional<DideDorDisplaySurveyAppearance> appearance,
                         std::optional<Date> startDate, std::optional<Date> endDate);

    const std::string id;
    const std::string name;
    // Pointers keep each question's own kind, which a vector of base objects could not. Copies of
    // the survey share the questions, and these live as long as any copy holds them.
    const std::vector<std::shared_ptr<const DideDorDisplaySurveyQuestion>> questions;
    // Absent when the survey brings no look at all, which differs from a look whose optional
    // fields are all empty.
    const std::optional<DideDorDisplaySurveyAppearance> appearance;
    // Either date may be absent. The model only carries them: it does not check their order or
    // compare them with the current time.
    const std::optional<Date> startDate;
    const std::optional<Date> endDate;
};

}  // namespace didedor
