#include "DideDor/core/utilities.h"

#include <charconv>
#include <system_error>

#include "DideDor/platform/app_info.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"

namespace didedor {

namespace fs = std::filesystem;

std::optional<std::string> getAppVersion() {
    std::string version = currentAppInfo().shortVersion;
    if (version.empty()) {
        return std::nullopt;
    }
    return version;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

std::variant<int64_t, std::string> integerOrString(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::string(text);
    }
    // Parsing the sign with the digits keeps INT64_MIN in range.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    const auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::string(text);
    }
    return value;
}

std::string trimmedOfWhitespace(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kWhitespace);
    return std::string(text.substr(first, last - first + 1));
}

void deleteSafely(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) {
        return;
    }
    fs::remove_all(path, error);
    if (error) {
        debugLog("Error trying to delete file " + path.string() + " " + error.message());
    }
}

void createDirectoryIfNeeded(const fs::path& path) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) {
        return;
    }
    if (const auto createError = createPrivateDirectories(path)) {
        debugLog("Error creating storage directory: " + createError.message());
    }
}

}  // namespace didedor
