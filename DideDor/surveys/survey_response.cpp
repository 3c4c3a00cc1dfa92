/*
 * Builds the answer to one survey question. Each factory sets the type and passes its value at the
 * matching position of the private constructor, with empty braces for the positions before it and
 * defaults for those after.
 */
#include "DideDor/surveys/survey_response.h"

#include <utility>

namespace didedor {

DideDorSurveyResponse::DideDorSurveyResponse(DideDorSurveyResponseType type, std::optional<bool> linkClicked,
                                             std::optional<int64_t> ratingValue,
                                             std::optional<std::string> textValue,
                                             std::optional<std::vector<std::string>> selectedOptions)
    : type(type),
      linkClicked(linkClicked),
      ratingValue(ratingValue),
      textValue(std::move(textValue)),
      selectedOptions(std::move(selectedOptions)) {}

DideDorSurveyResponse DideDorSurveyResponse::link(bool clicked) {
    return DideDorSurveyResponse(DideDorSurveyResponseType::link, clicked);
}

DideDorSurveyResponse DideDorSurveyResponse::rating(std::optional<int64_t> value) {
    return DideDorSurveyResponse(DideDorSurveyResponseType::rating, {}, value);
}

DideDorSurveyResponse DideDorSurveyResponse::openEnded(std::optional<std::string> text) {
    return DideDorSurveyResponse(DideDorSurveyResponseType::openEnded, {}, {}, std::move(text));
}

DideDorSurveyResponse DideDorSurveyResponse::singleChoice(std::optional<std::string> choice) {
    std::optional<std::vector<std::string>> selected;
    if (choice) {
        // A single choice is stored as a list of one, so both choice types are read from
        // selectedOptions: "Yes" becomes {"Yes"}. Without a choice the list stays absent rather
        // than empty.
        selected = std::vector<std::string>{std::move(*choice)};
    }
    return DideDorSurveyResponse(DideDorSurveyResponseType::singleChoice, {}, {}, {}, std::move(selected));
}

DideDorSurveyResponse DideDorSurveyResponse::multipleChoice(std::optional<std::vector<std::string>> choices) {
    // An empty list stays present here and so remains distinct from no answer.
    return DideDorSurveyResponse(DideDorSurveyResponseType::multipleChoice, {}, {}, {}, std::move(choices));
}

}  // namespace didedor
