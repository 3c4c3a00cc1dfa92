// The host's survey renderer. The SDK hands it a survey to draw and is told, through the three
// callbacks, when the survey showed, what each answer was and when the survey closed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "DideDor/surveys/display_survey.h"
#include "DideDor/surveys/survey_response.h"

namespace didedor {

class DideDorSurveysDelegate {
public:
    using OnSurveyShown = std::function<void(const DideDorDisplaySurvey& survey)>;
    // Answers the question at `questionIndex`; gives the question to show next, or nothing when the
    // survey cannot go on.
    using OnSurveyResponse = std::function<std::optional<DideDorNextSurveyQuestion>(
        const DideDorDisplaySurvey& survey, int64_t questionIndex, const DideDorSurveyResponse& response)>;
    using OnSurveyClosed = std::function<void(const DideDorDisplaySurvey& survey, bool completed)>;

    virtual ~DideDorSurveysDelegate() = default;
    virtual void renderSurvey(const DideDorDisplaySurvey& survey, OnSurveyShown onSurveyShown,
                              OnSurveyResponse onSurveyResponse, OnSurveyClosed onSurveyClosed) = 0;
    virtual void cleanupSurveys() = 0;
};

// The delegate of hosts that show no surveys.
class DideDorSurveysDefaultDelegate final : public DideDorSurveysDelegate {
public:
    void renderSurvey(const DideDorDisplaySurvey&, OnSurveyShown, OnSurveyResponse, OnSurveyClosed) override {
    }
    void cleanupSurveys() override {}
};

}  // namespace didedor
