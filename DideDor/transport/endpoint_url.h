// Building the service's endpoint addresses from the configured host URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace didedor {

// The host of an absolute URL; nothing when the URL does not parse or names no host.
std::optional<std::string> hostOf(std::string_view url);

// Hosts compared as optional texts: two absent hosts are equal, one absent is different.
bool sameHost(const std::optional<std::string>& left, const std::optional<std::string>& right);

// The host URL's own path, "/" and the endpoint path, with every run of slashes made one; the
// host URL's query replaced by `query` (empty: none). Nothing when the host URL does not parse.
std::optional<std::string> endpointUrl(std::string_view hostUrl, std::string_view endpointPath,
                                       std::string_view query = {});

// "name=value" with both percent-encoded for a query.
std::string queryItem(std::string_view name, std::string_view value);

// The URL with `component` (its own slashes kept, other reserved bytes escaped) appended below
// its path; the query stays. Nothing when the URL does not parse.
std::optional<std::string> appendingPathComponent(std::string_view url, std::string_view component);

}  // namespace didedor
