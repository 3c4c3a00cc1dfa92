/*
 * Compresses a whole byte string in memory with zlib's deflate and reports failures as exceptions.
 * The output buffer grows by fixed chunks until deflate reaches the end of the stream. A failure
 * carries the zlib status, a kind derived from it and a text checked to be valid UTF-8.
 */
#include "DideDor/transport/gzip.h"

#include <zlib.h>

#include <nlohmann/json.hpp>

namespace didedor {

namespace {

constexpr size_t kChunk = 16384;

GzipError::Kind kindOf(int status) {
    switch (status) {
        case Z_STREAM_ERROR:
            return GzipError::Kind::stream;
        case Z_DATA_ERROR:
            return GzipError::Kind::data;
        case Z_MEM_ERROR:
            return GzipError::Kind::memory;
        case Z_BUF_ERROR:
            return GzipError::Kind::buffer;
        case Z_VERSION_ERROR:
            return GzipError::Kind::version;
        default:
            return GzipError::Kind::unknown;
    }
}

std::string messageText(const char* message) {
    if (message == nullptr) {
        return "Unknown gzip error";
    }
    // dump() throws on invalid UTF-8, so it serves as the check; its result is dropped.
    try {
        (void)nlohmann::json(message).dump();
        return message;
    } catch (const nlohmann::json::exception&) {
        return "Unknown gzip error";
    }
}

}  // namespace

GzipError::GzipError(int status, const char* message)
    : std::runtime_error(messageText(message)),
      kind_(kindOf(status)),
      code_(status),
      message_(messageText(message)) {}

bool GzipError::sameKind(const GzipError& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::unknown || code_ == other.code_);
}

std::string gzipped(std::string_view input, int32_t level, int32_t windowBits) {
    if (input.empty()) {
        return {};
    }
    // Zeroed, so zlib uses its own allocator.
    z_stream stream{};
    const int init = deflateInit2(&stream, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    if (init != Z_OK) {
        throw GzipError(init, stream.msg);
    }
    std::string output(kChunk, '\0');
    int status = Z_OK;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    do {
        // The first pass has 16384 bytes free. Once they are full the buffer becomes 32768, and
        // writing goes on at offset 16384.
        if (stream.total_out >= output.size()) {
            output.resize(output.size() + kChunk);
        }
        // Set anew on each pass, as the resize may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(output.data()) + stream.total_out;
        stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
        status = deflate(&stream, Z_FINISH);
    } while (stream.avail_out == 0 && status != Z_STREAM_END);
    // Text and length are read before deflateEnd tears the stream down.
    const std::string message = messageText(stream.msg);
    const size_t produced = stream.total_out;
    if (deflateEnd(&stream) != Z_OK || status != Z_STREAM_END) {
        throw GzipError(status, message.c_str());
    }
    output.resize(produced);
    return output;
}

}  // namespace didedor
