// One feature flag's value and payload as handed to callers.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace didedor {

struct DideDorFeatureFlagResult {
    std::string key;
    bool enabled = false;
    std::optional<std::string> variant;
    std::optional<nlohmann::json> payload;

    // The payload decoded as T through nlohmann's conversions; nothing when absent or when it
    // does not fit.
    template <typename T>
    std::optional<T> payloadAs() const {
        if (!payload) {
            return std::nullopt;
        }
        try {
            return payload->get<T>();
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }
};

}  // namespace didedor
