// One structured log line as the logs queue stores it, and its severity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace didedor {

enum class DideDorLogSeverity : int { trace = 0, debug = 1, info = 2, warn = 3, error = 4, fatal = 5 };

std::optional<DideDorLogSeverity> logSeverityFromRaw(int raw);
// "trace" … "fatal".
std::string_view name(DideDorLogSeverity severity);
// The name in any case, with blanks around it; nothing for other texts.
std::optional<DideDorLogSeverity> logSeverityFromName(std::string_view text);

struct DideDorLogRecord {
    std::string body;
    DideDorLogSeverity level = DideDorLogSeverity::info;
    nlohmann::json attributes = nlohmann::json::object();
    std::optional<std::string> traceId;
    std::optional<std::string> spanId;
    std::optional<int64_t> traceFlags;
    std::optional<std::string> distinctId;
    std::optional<std::string> sessionId;
    std::optional<std::string> screenName;
    std::optional<std::string> appState;  // "foreground" or "background"
    std::vector<std::string> featureFlagKeys;
    std::string timeUnixNano;          // decimal nanoseconds since 1970
    std::string observedTimeUnixNano;  // same form

    // The stored form: "body", "level" (its name), both times and "featureFlagKeys" always;
    // "attributes" (made JSON-safe) only when there are any; the optional texts when present.
    // Texts that are not valid UTF-8 are repaired with U+FFFD, never dropped. The level must be
    // one of the six.
    nlohmann::json toDictionary() const;
    // Nothing without a text "body"; other members that are missing or of the wrong type take
    // their defaults (level info, the current time, the first time for the observed one).
    static std::optional<DideDorLogRecord> fromDictionary(const nlohmann::json& dictionary);
};

}  // namespace didedor
