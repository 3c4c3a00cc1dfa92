#pragma once

#include <cstdint>

// Byte-order access for foreign-endian image data. Parsers keep a pointer to one of the two
// shared tables and pass every multi-byte field they read through it.
struct klcrash_async_byteorder {
    uint16_t (*swap16)(uint16_t value);
    uint32_t (*swap32)(uint32_t value);
    uint64_t (*swap64)(uint64_t value);
};

/// The table whose functions return their argument unchanged.
const klcrash_async_byteorder* klcrash_async_byteorder_native();

/// The table whose functions reverse the bytes of their argument.
const klcrash_async_byteorder* klcrash_async_byteorder_reversed();
