// The survey vocabulary's enumerations. Their integer raw values are what hosts store and pass
// across language boundaries, so each has a checked conversion from a raw value.
#pragma once

#include <cstdint>
#include <optional>

namespace didedor {

enum class DideDorSurveyResponseType : int64_t {
    link = 0,
    rating = 1,
    openEnded = 2,
    singleChoice = 3,
    multipleChoice = 4,
};

// How a rating scale is drawn.
enum class DideDorDisplaySurveyRatingType : int64_t {
    number = 0,
    emoji = 1,
};

// How a description text is to be read.
enum class DideDorDisplaySurveyTextContentType : int64_t {
    html = 0,
    text = 1,
};

// The value of `raw` when it names a case of `Enum` (its cases run from 0 to `last`), else nothing.
template <typename Enum>
std::optional<Enum> enumFromRaw(int64_t raw, Enum last) {
    if (raw < 0 || raw > static_cast<int64_t>(last)) {
        return std::nullopt;
    }
    return static_cast<Enum>(raw);
}

inline std::optional<DideDorSurveyResponseType> surveyResponseTypeFromRaw(int64_t raw) {
    return enumFromRaw(raw, DideDorSurveyResponseType::multipleChoice);
}
inline std::optional<DideDorDisplaySurveyRatingType> ratingTypeFromRaw(int64_t raw) {
    return enumFromRaw(raw, DideDorDisplaySurveyRatingType::emoji);
}
inline std::optional<DideDorDisplaySurveyTextContentType> textContentTypeFromRaw(int64_t raw) {
    return enumFromRaw(raw, DideDorDisplaySurveyTextContentType::text);
}

}  // namespace didedor
