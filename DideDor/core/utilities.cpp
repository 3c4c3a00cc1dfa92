/*
 * Checks, trims, parses and quotes text, and creates or removes folders on disk.
 * validUtf8SequenceLength decides what one well-formed UTF-8 character is; isValidUtf8 walks a
 * whole text with it, and excerptForLog uses it to cut between characters and to escape the bytes
 * it refuses. The two path helpers look at what is there without following a link, and hand
 * failures to debugLog instead of returning them.
 */
#include "DideDor/core/utilities.h"

#include <algorithm>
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

std::string excerptForLog(std::string_view text, size_t maxBytes) {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string excerpt;
    size_t taken = 0;
    // maxBytes counts bytes of the source text, not of the excerpt, where one escaped byte takes
    // four characters. With maxBytes 3, the five bytes of "ab", a line feed and "cd" become
    // ab\x0A… (2 more bytes).
    while (taken < text.size()) {
        const std::string_view rest = text.substr(taken);
        const size_t length = validUtf8SequenceLength(rest);
        // A refused byte has length 0 but is consumed as one byte, so the loop moves on and the
        // next byte may start a character again.
        const size_t step = std::max<size_t>(length, 1);
        if (taken + step > maxBytes) {
            break;
        }
        const auto first = static_cast<unsigned char>(rest.front());
        if (length == 0 || first < 0x20 || first == 0x7f) {
            excerpt += "\\x";
            excerpt += kHexDigits[first >> 4];
            excerpt += kHexDigits[first & 0x0f];
        } else {
            excerpt.append(rest.substr(0, length));
        }
        taken += step;
    }
    if (taken < text.size()) {
        excerpt += "… (" + std::to_string(text.size() - taken) + " more bytes)";
    }
    return excerpt;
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
    // from_chars accepts a minus sign itself, so without this check "+-5" would be read as -5.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::string(text);
    }
    // Parsing the sign with the digits keeps INT64_MIN in range.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    const auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // A value beyond 64 bits and trailing characters, as in "12a", both give back the original
    // text, sign included.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::string(text);
    }
    return value;
}

std::string trimmedOfWhitespace(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kWhitespace);
    // Blank text has to leave here, as substr throws when it starts at npos.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kWhitespace);
    return std::string(text.substr(first, last - first + 1));
}

size_t validUtf8SequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    uint32_t lowestAllowed = 0;
    // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 upward
    // would exceed U+10FFFF, so none of them may lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowestAllowed = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowestAllowed = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowestAllowed = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    // The mask drops the length marker from the lead byte, then each further byte adds six bits:
    // E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t codePoint = lead & (0x7F >> length);
    for (size_t index = 1; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if ((byte & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // The lead byte alone can't rule out E0 80 80 (0, overlong), ED A0 80 (0xD800) or F4 90 80 80
    // (0x110000); the decoded value does.
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint >= lowestAllowed && codePoint <= 0x10FFFF && !surrogate ? length : 0;
}

bool isValidUtf8(std::string_view text) {
    while (!text.empty()) {
        // Runs of ASCII, most of what events carry, need no decoding.
        const auto notAscii = std::find_if(
            text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
        text.remove_prefix(static_cast<size_t>(notAscii - text.begin()));
        if (text.empty()) {
            return true;
        }
        const size_t length = validUtf8SequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

void deleteSafely(const fs::path& path) {
    std::error_code error;
    // symlink_status examines the link itself, so a link whose target is gone is still found;
    // remove_all then deletes the link and not its target.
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
