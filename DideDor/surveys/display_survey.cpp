/*
 * Defines the constructors of the survey model and of the part its questions share. The fields are
 * const, so these initialiser lists are where they get their values for good; strings and lists
 * arrive by value and are moved in. Within the parentheses a name means the parameter, not the
 * field it shares its name with.
 */
#include "DideDor/surveys/display_survey.h"

#include <utility>

namespace didedor {

DideDorDisplaySurveyQuestion::DideDorDisplaySurveyQuestion(
    std::string id, std::string question, std::optional<std::string> questionDescription,
    DideDorDisplaySurveyTextContentType questionDescriptionContentType, bool isOptional,
    std::optional<std::string> buttonText)
    : id(std::move(id)),
      question(std::move(question)),
      questionDescription(std::move(questionDescription)),
      questionDescriptionContentType(questionDescriptionContentType),
      isOptional(isOptional),
      buttonText(std::move(buttonText)) {}

DideDorDisplaySurvey::DideDorDisplaySurvey(
    std::string id, std::string name,
    std::vector<std::shared_ptr<const DideDorDisplaySurveyQuestion>> questions,
    std::optional<DideDorDisplaySurveyAppearance> appearance, std::optional<Date> startDate,
    std::optional<Date> endDate)
    : id(std::move(id)),
      name(std::move(name)),
      questions(std::move(questions)),
      appearance(std::move(appearance)),
      startDate(startDate),
      endDate(endDate) {}

}  // namespace didedor
