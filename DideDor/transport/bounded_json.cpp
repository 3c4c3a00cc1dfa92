#include "DideDor/transport/bounded_json.h"

namespace didedor {

std::optional<std::string> jsonLimitBreach(std::string_view bytes, const JsonLimits& limits) {
    if (bytes.size() > limits.maxBytes) {
        return "larger than " + std::to_string(limits.maxBytes) + " bytes";
    }
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char byte : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (byte == '\\') {
                escaped = true;
            } else if (byte == '"') {
                inString = false;
            }
            continue;
        }
        switch (byte) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limits.maxDepth) {
                    return "nested deeper than " + std::to_string(limits.maxDepth) + " levels";
                }
                break;
            case ']':
            case '}':
                // A stray closing bracket is the parser's to refuse.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

ParsedJson parseJsonWithin(std::string_view bytes, const JsonLimits& limits) {
    if (auto breach = jsonLimitBreach(bytes, limits)) {
        return {std::nullopt, std::move(*breach)};
    }
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded()) {
        return {std::nullopt, "not JSON"};
    }
    return {std::move(value), {}};
}

std::string excerptForLog(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    return std::string(text.substr(0, maxBytes)) + "… (" + std::to_string(text.size() - maxBytes) +
           " more bytes)";
}

}  // namespace didedor
