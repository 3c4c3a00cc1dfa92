#include "DideDor/integrations/screen_name.h"

namespace didedor {
namespace {

constexpr std::string_view kHostingControllerPrefix = "UIHostingController";
constexpr std::string_view kModifiedContentPrefix = "ModifiedContent";
constexpr std::string_view kTypeErasedView = "AnyView";

// What `name` wraps when it is `prefix<...>`.
std::optional<std::string_view> unwrapGenericType(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size() + 2 || !name.starts_with(prefix) || name[prefix.size()] != '<' ||
        !name.ends_with('>')) {
        return std::nullopt;
    }
    return name.substr(prefix.size() + 1, name.size() - prefix.size() - 2);
}

// Spaces and tabs only: a newline inside a type name is not padding.
std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The first of the comma-separated type arguments in `arguments`, commas inside nested angle
// brackets not counting. An empty first argument before a comma still counts as one.
std::optional<std::string_view> firstGenericArgument(std::string_view arguments) {
    int depth = 0;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const char character = arguments[index];
        if (character == '<') {
            ++depth;
        } else if (character == '>') {
            --depth;
        } else if (character == ',' && depth == 0) {
            return trimSpacesAndTabs(arguments.substr(0, index));
        }
    }
    const auto whole = trimSpacesAndTabs(arguments);
    if (whole.empty()) {
        return std::nullopt;
    }
    return whole;
}

}  // namespace

std::optional<std::string> screenName(std::string_view viewTypeName) {
    std::string_view current = viewTypeName;
    bool unwrapped = false;
    if (const auto hosted = unwrapGenericType(current, kHostingControllerPrefix)) {
        current = *hosted;
        unwrapped = true;
    }
    while (const auto modified = unwrapGenericType(current, kModifiedContentPrefix)) {
        const auto content = firstGenericArgument(*modified);
        if (!content) {
            break;
        }
        current = *content;
        unwrapped = true;
    }
    if (current.empty() || (unwrapped && current == kTypeErasedView)) {
        return std::nullopt;
    }
    return std::string(current);
}

}  // namespace didedor
