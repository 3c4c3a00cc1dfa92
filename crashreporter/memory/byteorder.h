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

/// Passes a value of any of the three widths through a byte-order table.
inline uint16_t klcrash_async_swap(const klcrash_async_byteorder* order, uint16_t value) {
    return order->swap16(value);
}
inline uint32_t klcrash_async_swap(const klcrash_async_byteorder* order, uint32_t value) {
    return order->swap32(value);
}
inline uint64_t klcrash_async_swap(const klcrash_async_byteorder* order, uint64_t value) {
    return order->swap64(value);
}
