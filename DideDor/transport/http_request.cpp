/*
 * Finds, replaces and removes headers in an ordered list of pairs, with one comparison that
 * ignores case.
 */
#include "DideDor/transport/http_request.h"

#include <strings.h>
#include <algorithm>

namespace didedor {

namespace {

// The sizes are compared first, as strncasecmp over the left length alone would accept a mere
// prefix.
bool sameName(std::string_view left, std::string_view right) {
    return left.size() == right.size() && ::strncasecmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace

std::optional<std::string> headerValue(const DideDorHttpHeaders& headers, std::string_view name) {
    for (const auto& [headerName, value] : headers) {
        if (sameName(headerName, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void setHeaderValue(DideDorHttpHeaders& headers, std::string_view name, std::string value) {
    removeHeader(headers, name);
    // The new header goes to the end, wherever the old one stood.
    headers.emplace_back(std::string(name), std::move(value));
}

void removeHeader(DideDorHttpHeaders& headers, std::string_view name) {
    std::erase_if(headers, [name](const auto& header) { return sameName(header.first, name); });
}

}  // namespace didedor
