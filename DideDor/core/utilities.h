// Small shared helpers of the SDK; the file helpers never throw, they log instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace didedor {

class InternalDideDorError : public std::runtime_error {
public:
    explicit InternalDideDorError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// The host's short version string, or nothing when it gave none.
std::optional<std::string> getAppVersion();

// The whole text as a signed 64-bit integer (optional sign, decimal digits), else the text.
std::variant<int64_t, std::string> integerOrString(std::string_view text);

// True when the text holds nothing but white space and line breaks.
bool isBlank(std::string_view text);

// The text without the whitespace and line breaks at either end.
std::string trimmedOfWhitespace(std::string_view text);

// The length of the well-formed UTF-8 sequence the text starts with (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when it starts with none. The text is not empty.
size_t validUtf8SequenceLength(std::string_view text);
// Whether the whole text is well-formed UTF-8, as JSON text must be.
bool isValidUtf8(std::string_view text);

// Text from outside quoted in a debug line: whole when short, else its first `maxBytes` bytes (never
// part of a character) and how many more there were. A byte that is not part of valid UTF-8, or a
// control character, is written as \xHH, so the line stays one line of text and shows what was
// refused.
std::string excerptForLog(std::string_view text, size_t maxBytes = 200);
// How much of an id or a key a debug line quotes.
inline constexpr size_t kKeyBytesInLog = 64;

// Removes the file or folder when something exists there.
void deleteSafely(const std::filesystem::path& path);

// Creates the folder and its parents when nothing exists at the path.
void createDirectoryIfNeeded(const std::filesystem::path& path);

}  // namespace didedor
