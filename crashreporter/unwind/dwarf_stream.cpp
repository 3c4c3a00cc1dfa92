/*
 * Reads fixed-width and LEB128 numbers from a bounded, locally readable view of a memory object.
 * Every number passes through one bounds-checked primitive that copies the bytes, advances the
 * position and fixes the byte order. Skips are checked against the same bounds, so the position
 * stays between start and end, and the unsigned count of remaining bytes cannot wrap.
 * Initialization must succeed before any other call.
 */
#include "crashreporter/unwind/dwarf_stream.h"

#include "crashreporter/memory/async_bytes.h"

namespace {

template <typename T>
klcrash_error_t read_fixed(klcrash_async_dwarf_opstream* stream, T* value) {
    // Too few bytes leave both the position and the output untouched.
    if (klcrash_async_dwarf_opstream_remaining(stream) < sizeof(T)) {
        return KLCRASH_EINVAL;
    }
    T raw;
    // Copied bytewise because DWARF data has no alignment, so a direct load of T could be
    // misaligned.
    klcrash_async_copy_bytes(&raw, stream->position, sizeof(T));
    stream->position += sizeof(T);
    if constexpr (sizeof(T) == 1) {
        *value = raw;
    } else {
        *value = klcrash_async_swap(stream->byteorder, raw);
    }
    return KLCRASH_ESUCCESS;
}

// Ten groups of seven bits are the fewest that cover 64 bits, as nine reach only 63.
constexpr int leb128_max_bytes = 10;

// Reads the 7-bit groups of one LEB128 number; shift reports how many bits were read and last
// the final byte, for sign extension.
klcrash_error_t read_leb128(klcrash_async_dwarf_opstream* stream, uint64_t* value, unsigned* shift,
                            uint8_t* last) {
    uint64_t result = 0;
    unsigned bits = 0;
    for (int i = 0; i < leb128_max_bytes; ++i) {
        uint8_t byte = 0;
        if (read_fixed(stream, &byte) != KLCRASH_ESUCCESS) {
            return KLCRASH_EINVAL;
        }
        if (bits < 64) {
            // Groups arrive lowest first: 0x80 0x01 gives 0 from the first byte and 1 << 7 from
            // the second, making 128. In a tenth byte the shift is 63, so only its lowest bit is
            // kept.
            result |= static_cast<uint64_t>(byte & 0x7F) << bits;
        }
        bits += 7;
        if ((byte & 0x80) == 0) {
            *value = result;
            *shift = bits;
            *last = byte;
            return KLCRASH_ESUCCESS;
        }
    }
    // Bytes already read stay consumed, here and when the stream runs out midway.
    return KLCRASH_ENOTSUP;
}

}  // namespace

klcrash_error_t klcrash_async_dwarf_opstream_init(klcrash_async_dwarf_opstream* stream,
                                                  const klcrash_async_mobject* object,
                                                  const klcrash_async_byteorder* byteorder, uint64_t address,
                                                  int64_t offset, uint64_t length) {
    // The mapping is checked before any field is set, so a failure leaves the stream as it was.
    const void* start = klcrash_async_mobject_remap(object, address, offset, length);
    if (start == nullptr) {
        return KLCRASH_EINVAL;
    }
    stream->object = object;
    stream->byteorder = byteorder;
    // Kept beside the local pointers so that a position can be translated back into the task's
    // address space.
    stream->start_task_address = address + static_cast<uint64_t>(offset);
    stream->start = static_cast<const uint8_t*>(start);
    stream->end = stream->start + length;
    stream->position = stream->start;
    return KLCRASH_ESUCCESS;
}

klcrash_error_t klcrash_async_dwarf_opstream_read_u8(klcrash_async_dwarf_opstream* stream, uint8_t* value) {
    return read_fixed(stream, value);
}

klcrash_error_t klcrash_async_dwarf_opstream_read_u16(klcrash_async_dwarf_opstream* stream, uint16_t* value) {
    return read_fixed(stream, value);
}

klcrash_error_t klcrash_async_dwarf_opstream_read_u32(klcrash_async_dwarf_opstream* stream, uint32_t* value) {
    return read_fixed(stream, value);
}

klcrash_error_t klcrash_async_dwarf_opstream_read_u64(klcrash_async_dwarf_opstream* stream, uint64_t* value) {
    return read_fixed(stream, value);
}

klcrash_error_t klcrash_async_dwarf_opstream_read_uleb128(klcrash_async_dwarf_opstream* stream,
                                                          uint64_t* value) {
    unsigned shift = 0;
    uint8_t last = 0;
    return read_leb128(stream, value, &shift, &last);
}

klcrash_error_t klcrash_async_dwarf_opstream_read_sleb128(klcrash_async_dwarf_opstream* stream,
                                                          int64_t* value) {
    uint64_t bits = 0;
    unsigned shift = 0;
    uint8_t last = 0;
    const klcrash_error_t status = read_leb128(stream, &bits, &shift, &last);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // Bit 0x40 of the final byte is the sign. The single byte 0x7F gives shift 7 and the sign set,
    // so filling from bit 7 upwards makes -1. A ten-byte number reaches shift 70, where nothing is
    // left to fill and the shift would be undefined.
    if (shift < 64 && (last & 0x40) != 0) {
        bits |= ~uint64_t{0} << shift;
    }
    *value = static_cast<int64_t>(bits);
    return KLCRASH_ESUCCESS;
}

bool klcrash_async_dwarf_opstream_skip(klcrash_async_dwarf_opstream* stream, int64_t offset) {
    const int64_t before = stream->position - stream->start;
    const int64_t after = stream->end - stream->position;
    // Compares distances instead of forming a pointer outside the range. At byte 8 of 20, offsets
    // from -8 to 12 are accepted, the last one leaving the stream at its end.
    if (offset < -before || offset > after) {
        return false;
    }
    stream->position += offset;
    return true;
}

uint64_t klcrash_async_dwarf_opstream_position(const klcrash_async_dwarf_opstream* stream) {
    return stream->start_task_address + static_cast<uint64_t>(stream->position - stream->start);
}

bool klcrash_async_dwarf_opstream_at_end(const klcrash_async_dwarf_opstream* stream) {
    return stream->position >= stream->end;
}

uint64_t klcrash_async_dwarf_opstream_remaining(const klcrash_async_dwarf_opstream* stream) {
    return static_cast<uint64_t>(stream->end - stream->position);
}
