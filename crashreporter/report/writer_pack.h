#pragma once

#include "crashreporter/memory/async_file.h"

#include <cstddef>
#include <cstdint>

// Protobuf wire encoding of single fields, for crash time: nothing is allocated and nothing is
// buffered beyond the async file's own buffer. With a null file a call only measures.

enum klcrash_writer_field_type : uint32_t {
    KLCRASH_FIELD_INT32 = 0,
    KLCRASH_FIELD_SINT32 = 1,
    KLCRASH_FIELD_SFIXED32 = 2,
    KLCRASH_FIELD_INT64 = 3,
    KLCRASH_FIELD_SINT64 = 4,
    KLCRASH_FIELD_SFIXED64 = 5,
    KLCRASH_FIELD_UINT32 = 6,
    KLCRASH_FIELD_FIXED32 = 7,
    KLCRASH_FIELD_UINT64 = 8,
    KLCRASH_FIELD_FIXED64 = 9,
    KLCRASH_FIELD_FLOAT = 10,
    KLCRASH_FIELD_DOUBLE = 11,
    KLCRASH_FIELD_BOOL = 12,
    KLCRASH_FIELD_ENUM = 13,
    KLCRASH_FIELD_STRING = 14,   // value: const char *, NUL-terminated
    KLCRASH_FIELD_BYTES = 15,    // value: const klcrash_writer_bytes *
    KLCRASH_FIELD_MESSAGE = 16,  // value: const uint32_t * size; only tag and size are written
};

/// A length and its bytes, for bytes fields and for text kept without a terminating NUL.
struct klcrash_writer_bytes {
    size_t length;
    const void* data;
};

/// Encodes one field (tag, then value) into file, or only measures it when file is null.
/// Scalar values are read through value as the field type's C type (bool for BOOL, uint32_t for
/// ENUM). Returns the encoded size in bytes. A type outside the enumeration aborts the process.
/// Write refusals of the file (such as its byte limit) are not reported: a report cut short
/// that way fails to decode as a whole.
size_t klcrash_writer_pack(klcrash_async_file* file, uint32_t field_id, klcrash_writer_field_type type,
                           const void* value);
