#pragma once

#include "crashreporter/memory/mobject.h"

#include <cstdint>

// A forward reader over a byte range of a memory object, for DWARF call-frame data and
// expressions. Reads never leave the range: one that would gives KLCRASH_EINVAL.
// Async-signal-safe.
struct klcrash_async_dwarf_opstream {
    const klcrash_async_mobject* object;
    const klcrash_async_byteorder* byteorder;
    uint64_t start_task_address;
    const uint8_t* start;
    const uint8_t* end;
    const uint8_t* position;
};

/// The range is [address + offset, + length); KLCRASH_EINVAL unless it lies in the object.
klcrash_error_t klcrash_async_dwarf_opstream_init(klcrash_async_dwarf_opstream* stream,
                                                  const klcrash_async_mobject* object,
                                                  const klcrash_async_byteorder* byteorder, uint64_t address,
                                                  int64_t offset, uint64_t length);

klcrash_error_t klcrash_async_dwarf_opstream_read_u8(klcrash_async_dwarf_opstream* stream, uint8_t* value);
klcrash_error_t klcrash_async_dwarf_opstream_read_u16(klcrash_async_dwarf_opstream* stream, uint16_t* value);
klcrash_error_t klcrash_async_dwarf_opstream_read_u32(klcrash_async_dwarf_opstream* stream, uint32_t* value);
klcrash_error_t klcrash_async_dwarf_opstream_read_u64(klcrash_async_dwarf_opstream* stream, uint64_t* value);

/// At most ten bytes; a continuation bit in the tenth gives KLCRASH_ENOTSUP.
klcrash_error_t klcrash_async_dwarf_opstream_read_uleb128(klcrash_async_dwarf_opstream* stream,
                                                          uint64_t* value);
klcrash_error_t klcrash_async_dwarf_opstream_read_sleb128(klcrash_async_dwarf_opstream* stream,
                                                          int64_t* value);

/// Moves by offset bytes; false (and no move) when the target leaves [start, end].
bool klcrash_async_dwarf_opstream_skip(klcrash_async_dwarf_opstream* stream, int64_t offset);

/// The task address of the current position.
uint64_t klcrash_async_dwarf_opstream_position(const klcrash_async_dwarf_opstream* stream);
bool klcrash_async_dwarf_opstream_at_end(const klcrash_async_dwarf_opstream* stream);
uint64_t klcrash_async_dwarf_opstream_remaining(const klcrash_async_dwarf_opstream* stream);
