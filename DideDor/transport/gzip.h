// Gzip of upload bodies over zlib.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace didedor {

namespace Gzip {
inline constexpr int maxWindowBits = 15;
// 15 + 16: a 32 KiB window with the gzip wrapper.
inline constexpr int gzipWindowBits = 31;
}  // namespace Gzip

struct CompressionLevel {
    int32_t rawValue;
    static constexpr int32_t noCompression = 0;
    static constexpr int32_t bestSpeed = 1;
    static constexpr int32_t bestCompression = 9;
    static constexpr int32_t defaultCompression = -1;
};

class GzipError : public std::runtime_error {
public:
    enum class Kind { unknown, stream, data, memory, buffer, version };

    // From a zlib status and its message (nullptr or invalid UTF-8 reads "Unknown gzip error").
    GzipError(int status, const char* message);

    Kind kind() const { return kind_; }
    int code() const { return code_; }  // the zlib status; meaningful for `unknown`
    const std::string& message() const { return message_; }

    // Equal kinds: the same kind, and for `unknown` the same code.
    bool sameKind(const GzipError& other) const;

private:
    Kind kind_;
    int code_;
    std::string message_;
};

// Empty input gives empty output; throws GzipError when zlib fails.
std::string gzipped(std::string_view input, int32_t level = CompressionLevel::defaultCompression,
                    int32_t windowBits = Gzip::gzipWindowBits);

}  // namespace didedor
