#pragma once

#include "crashreporter/report/writer_pack.h"

#include <cstddef>
#include <cstdint>

// Typed shorthands over klcrash_writer_pack for the report's encoders. With a null file each
// call only measures.
namespace klcrash::report::fields {

// Field numbers of klcrash.CrashReport (klcrash_report.proto).
enum Report : uint32_t {
    kSystemInfo = 1,
    kApplicationInfo = 2,
    kThreads = 3,
    kBinaryImages = 4,
    kException = 5,
    kSignal = 6,
    kProcessInfo = 7,
    kMachineInfo = 8,
    kReportInfo = 9,
    kCustomData = 10,
};

inline size_t pack_u32(klcrash_async_file* file, uint32_t id, uint32_t value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_UINT32, &value);
}
inline size_t pack_u64(klcrash_async_file* file, uint32_t id, uint64_t value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_UINT64, &value);
}
inline size_t pack_i64(klcrash_async_file* file, uint32_t id, int64_t value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_INT64, &value);
}
inline size_t pack_enum(klcrash_async_file* file, uint32_t id, uint32_t value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_ENUM, &value);
}
inline size_t pack_bool(klcrash_async_file* file, uint32_t id, bool value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_BOOL, &value);
}
inline size_t pack_bytes(klcrash_async_file* file, uint32_t id, const klcrash_writer_bytes& value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_BYTES, &value);
}

/// Tag and length of a submessage whose body takes body_size bytes.
inline size_t pack_message_header(klcrash_async_file* file, uint32_t id, size_t body_size) {
    const auto size = static_cast<uint32_t>(body_size);
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_MESSAGE, &size);
}

/// The bytes a submessage with a body of body_size bytes takes, header included.
inline size_t message_size(uint32_t id, size_t body_size) {
    return pack_message_header(nullptr, id, body_size) + body_size;
}

/// Writes a submessage: a dry run of encode (null file) gives its size for the header, then the
/// body is encoded for real. Returns the bytes the whole field takes.
template <typename Encode>
size_t pack_message(klcrash_async_file* file, uint32_t id, const Encode& encode) {
    const size_t body = encode(nullptr);
    const size_t header = pack_message_header(file, id, body);
    if (file != nullptr)
        encode(file);
    return header + body;
}

}  // namespace klcrash::report::fields
