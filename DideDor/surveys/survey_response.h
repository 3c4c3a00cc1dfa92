// What a survey renderer reports back: the answer to one question, and which question comes next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DideDor/surveys/survey_enums.h"

namespace didedor {

// One answer. Made only through the five constructors below, so the fields set always match the
// type; a field a constructor does not mention stays absent.
class DideDorSurveyResponse {
public:
    static DideDorSurveyResponse link(bool clicked);
    static DideDorSurveyResponse rating(std::optional<int64_t> value);
    static DideDorSurveyResponse openEnded(std::optional<std::string> text);
    static DideDorSurveyResponse singleChoice(std::optional<std::string> choice);
    static DideDorSurveyResponse multipleChoice(std::optional<std::vector<std::string>> choices);

    const DideDorSurveyResponseType type;
    const std::optional<bool> linkClicked;
    const std::optional<int64_t> ratingValue;
    const std::optional<std::string> textValue;
    const std::optional<std::vector<std::string>> selectedOptions;

private:
    explicit DideDorSurveyResponse(DideDorSurveyResponseType type, std::optional<bool> linkClicked = {},
                                   std::optional<int64_t> ratingValue = {},
                                   std::optional<std::string> textValue = {},
                                   std::optional<std::vector<std::string>> selectedOptions = {});
};

// The renderer's next step after an answer.
struct DideDorNextSurveyQuestion {
    DideDorNextSurveyQuestion(int64_t questionIndex, bool isSurveyCompleted)
        : questionIndex(questionIndex), isSurveyCompleted(isSurveyCompleted) {}

    const int64_t questionIndex;
    const bool isSurveyCompleted;
};

}  // namespace didedor
