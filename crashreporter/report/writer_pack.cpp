/*
 * Encodes single protobuf fields, writing a tag and then a value, and returns the number of bytes
 * they take. A call picks the wire type for the tag, packs the tag as a varint and hands the value
 * to the encoder for its type. Output goes through one helper that does nothing for a null file,
 * while sizes are computed apart from it. A caller can therefore measure first and write later
 * with the same calls. Scratch space is a few bytes on the stack, which suits use inside a crash
 * handler.
 */
#include "crashreporter/report/writer_pack.h"

#include "crashreporter/memory/async_bytes.h"

#include <cstdlib>
#include <cstring>

namespace {

// The numbers are fixed by the protobuf format and go into the low three bits of each tag.
enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

// A 64-bit value in groups of seven bits needs ten bytes: nine hold 63 bits and the tenth holds
// the last one.
constexpr size_t kMaxVarintBytes = 10;

// Callers add up lengths themselves instead of asking this function, which keeps measured and
// written sizes equal.
void emit(klcrash_async_file* file, const void* data, size_t length) {
    if (file != nullptr && length != 0)
        klcrash_async_file_write(file, data, length);
}

size_t pack_varint(klcrash_async_file* file, uint64_t value) {
    uint8_t bytes[kMaxVarintBytes];
    size_t length = 0;
    // Sends the lowest seven bits first and sets the top bit on each byte that has a successor, so
    // 300 becomes AC 02. The test comes at the end of the loop because zero still needs one byte.
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        bytes[length++] = byte;
    } while (value != 0);
    emit(file, bytes, length);
    return length;
}

template <typename Unsigned>
size_t pack_little_endian(klcrash_async_file* file, Unsigned value) {
    uint8_t bytes[sizeof(Unsigned)];
    // Shifting yields the low byte first whatever the byte order of the host: 0x01020304 is
    // written as 04 03 02 01.
    for (size_t i = 0; i < sizeof(Unsigned); ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    emit(file, bytes, sizeof(bytes));
    return sizeof(bytes);
}

// Copying the bytes avoids any demand on the alignment of the caller's pointer and lets a float be
// read as its bit pattern.
template <typename T>
T read_value(const void* value) {
    T result;
    std::memcpy(&result, value, sizeof(T));
    return result;
}

template <typename To, typename From>
To bits_of(From value) {
    static_assert(sizeof(To) == sizeof(From));
    To result;
    std::memcpy(&result, &value, sizeof(To));
    return result;
}

// Maps small magnitudes of either sign to small numbers: 0, -1, 1, -2 become 0, 1, 2, 3. The right
// shift gives all ones for a negative value and zero otherwise, and the left shift is done
// unsigned so that it can't overflow.
uint32_t zigzag32(int32_t value) {
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}

uint64_t zigzag64(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

// Has to agree with pack_value: a reader uses the wire type to find the end of a value, so a
// mismatch would spoil the fields that follow as well. The default covers integers, bool and enum.
WireType wire_type_of(klcrash_writer_field_type type) {
    switch (type) {
        case KLCRASH_FIELD_SFIXED32:
        case KLCRASH_FIELD_FIXED32:
        case KLCRASH_FIELD_FLOAT:
            return kFixed32;
        case KLCRASH_FIELD_SFIXED64:
        case KLCRASH_FIELD_FIXED64:
        case KLCRASH_FIELD_DOUBLE:
            return kFixed64;
        case KLCRASH_FIELD_STRING:
        case KLCRASH_FIELD_BYTES:
        case KLCRASH_FIELD_MESSAGE:
            return kLengthDelimited;
        default:
            return kVarint;
    }
}

// The returned size covers both the length prefix and the data.
size_t pack_length_delimited(klcrash_async_file* file, const void* data, size_t length) {
    const size_t header = pack_varint(file, length);
    emit(file, data, length);
    return header + length;
}

size_t pack_value(klcrash_async_file* file, klcrash_writer_field_type type, const void* value) {
    switch (type) {
        case KLCRASH_FIELD_INT32:
            // Negative values are sign-extended to 64 bits and so take ten bytes.
            return pack_varint(file, static_cast<uint64_t>(static_cast<int64_t>(read_value<int32_t>(value))));
        case KLCRASH_FIELD_SINT32:
            return pack_varint(file, zigzag32(read_value<int32_t>(value)));
        case KLCRASH_FIELD_SFIXED32:
        case KLCRASH_FIELD_FIXED32:
        case KLCRASH_FIELD_FLOAT:
            // Float shares this path because its four bytes are sent unchanged; double does the
            // same with eight below.
            return pack_little_endian(file, read_value<uint32_t>(value));
        case KLCRASH_FIELD_INT64:
            return pack_varint(file, static_cast<uint64_t>(read_value<int64_t>(value)));
        case KLCRASH_FIELD_SINT64:
            return pack_varint(file, zigzag64(read_value<int64_t>(value)));
        case KLCRASH_FIELD_SFIXED64:
        case KLCRASH_FIELD_FIXED64:
        case KLCRASH_FIELD_DOUBLE:
            return pack_little_endian(file, read_value<uint64_t>(value));
        case KLCRASH_FIELD_UINT32:
        case KLCRASH_FIELD_ENUM:
        // For a message the value is the size of its body. The body isn't part of the returned
        // size, so the caller must write it next and add its length.
        case KLCRASH_FIELD_MESSAGE:
            return pack_varint(file, read_value<uint32_t>(value));
        case KLCRASH_FIELD_UINT64:
            return pack_varint(file, read_value<uint64_t>(value));
        case KLCRASH_FIELD_BOOL: {
            const uint8_t byte = read_value<bool>(value) ? 1 : 0;
            emit(file, &byte, 1);
            return 1;
        }
        case KLCRASH_FIELD_STRING: {
            const char* text = static_cast<const char*>(value);
            // The length is counted up to the terminating NUL, which isn't written itself. Text
            // without one has to go through the bytes type.
            return pack_length_delimited(file, text, klcrash_async_string_length(text));
        }
        case KLCRASH_FIELD_BYTES: {
            const auto* bytes = static_cast<const klcrash_writer_bytes*>(value);
            return pack_length_delimited(file, bytes->data, bytes->length);
        }
    }
    abort();
}

}  // namespace

size_t klcrash_writer_pack(klcrash_async_file* file, uint32_t field_id, klcrash_writer_field_type type,
                           const void* value) {
    // Checked before the tag is packed, so an invalid type leaves no partial field in the file.
    if (type > KLCRASH_FIELD_MESSAGE)
        abort();
    // The tag is built in 64 bits, so field numbers of 2^29 and above encode without overflow.
    const uint64_t tag = (static_cast<uint64_t>(field_id) << 3) | wire_type_of(type);
    // Field 1 as a string has the tag (1 << 3) | 2, or 0A, so "hi" is written as 0A 02 68 69 and
    // the call returns 4. From field 16 on, the tag takes more than one byte.
    const size_t tag_size = pack_varint(file, tag);
    return tag_size + pack_value(file, type, value);
}
