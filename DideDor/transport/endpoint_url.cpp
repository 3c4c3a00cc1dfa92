/*
 * Takes URLs apart and puts them together again through libcurl's URL API, and percent-encodes
 * query items and path components. A public function given a URL parses it into a handle of its
 * own, then reads one part or sets a new path and query on that handle and has libcurl write the
 * whole URL out. A URL that does not parse, or a new part that libcurl refuses, ends in nullopt.
 */
#include "DideDor/transport/endpoint_url.h"

#include <memory>

#include "DideDor/transport/libcurl_library.h"

namespace didedor {

namespace {

// Only parse() makes handles, and only with libcurl open: the rest finds it open.
struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { libcurl()->url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Nothing, as for a URL that does not parse, when libcurl cannot be opened.
UrlHandle parse(std::string_view url) {
    const LibcurlFunctions* curl = libcurl();
    if (curl == nullptr) {
        return nullptr;
    }
    UrlHandle handle(curl->url());
    if (!handle || curl->url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

// libcurl allocates the text, so it is copied and then given back through libcurl's own free. A
// part that libcurl reports as absent becomes nullopt.
std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* text = nullptr;
    const LibcurlFunctions& curl = *libcurl();
    if (curl.url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string value(text);
    curl.free(text);
    return value;
}

std::string collapsedSlashes(std::string_view path) {
    std::string result;
    for (char character : path) {
        if (character != '/' || result.empty() || result.back() != '/') {
            result.push_back(character);
        }
    }
    return result;
}

bool isUnreservedPathByte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           std::string_view("-._~/").find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string percentEncoded(std::string_view text, bool keepSlashes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    for (const char character : text) {
        // Without the cast a byte above 0x7F could be negative and index kHex out of range; as
        // unsigned, 0xC3 splits into 0xC and 0x3 and is written "%C3".
        const auto byte = static_cast<unsigned char>(character);
        if (isUnreservedPathByte(byte) && (keepSlashes || character != '/')) {
            result.push_back(character);
        } else {
            result += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return result;
}

// An absent query leaves the URL's own in place, while an empty one removes it, since a null text
// clears the part. The path is set as it stands, so the caller must have escaped it.
std::optional<std::string> withPathAndQuery(CURLU* handle, const std::string& path,
                                            std::optional<std::string_view> query) {
    const LibcurlFunctions& curl = *libcurl();
    if (curl.url_set(handle, CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (query) {
        const std::string text(*query);
        if (curl.url_set(handle, CURLUPART_QUERY, text.empty() ? nullptr : text.c_str(), 0) != CURLUE_OK) {
            return std::nullopt;
        }
    }
    return part(handle, CURLUPART_URL);
}

}  // namespace

std::optional<std::string> hostOf(std::string_view url) {
    const UrlHandle handle = parse(url);
    if (!handle) {
        return std::nullopt;
    }
    std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
    if (host && host->empty()) {
        return std::nullopt;
    }
    return host;
}

bool sameHost(const std::optional<std::string>& left, const std::optional<std::string>& right) {
    return left == right;
}

std::optional<std::string> endpointUrl(std::string_view hostUrl, std::string_view endpointPath,
                                       std::string_view query) {
    const UrlHandle handle = parse(hostUrl);
    if (!handle) {
        return std::nullopt;
    }
    const std::string hostPath = part(handle.get(), CURLUPART_PATH).value_or("/");
    // The added slash keeps the two apart: "/base/" and "/batch" join as "/base///batch" and
    // collapse to "/base/batch".
    const std::string path = collapsedSlashes(hostPath + "/" + std::string(endpointPath));
    return withPathAndQuery(handle.get(), path, query);
}

std::string queryItem(std::string_view name, std::string_view value) {
    // Slashes are escaped here too, and "&" and "=" with them, so the value "a&b" becomes "a%26b"
    // and cannot start another item.
    return percentEncoded(name, false) + "=" + percentEncoded(value, false);
}

std::optional<std::string> appendingPathComponent(std::string_view url, std::string_view component) {
    const UrlHandle handle = parse(url);
    if (!handle) {
        return std::nullopt;
    }
    std::string path = part(handle.get(), CURLUPART_PATH).value_or("/");
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    // One leading slash is dropped because the path already ends in one: "/a" and "/b c" give
    // "/a/b%20c".
    const std::string_view relative = component.starts_with('/') ? component.substr(1) : component;
    return withPathAndQuery(handle.get(), path + percentEncoded(relative, true), std::nullopt);
}

}  // namespace didedor
