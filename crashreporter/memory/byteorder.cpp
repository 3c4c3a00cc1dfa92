/*
 * Provides two constant byte-order tables, one that keeps values and one that reverses them, so
 * that parsers choose a table once instead of testing the byte order at every field; 0x1234
 * becomes 0x3412 through the reversed one.
 */
#include "crashreporter/memory/byteorder.h"

namespace {

uint16_t keep16(uint16_t value) {
    return value;
}
uint32_t keep32(uint32_t value) {
    return value;
}
uint64_t keep64(uint64_t value) {
    return value;
}
uint16_t swap16(uint16_t value) {
    return __builtin_bswap16(value);
}
uint32_t swap32(uint32_t value) {
    return __builtin_bswap32(value);
}
uint64_t swap64(uint64_t value) {
    return __builtin_bswap64(value);
}

constexpr klcrash_async_byteorder native_order{keep16, keep32, keep64};
constexpr klcrash_async_byteorder reversed_order{swap16, swap32, swap64};

}  // namespace

const klcrash_async_byteorder* klcrash_async_byteorder_native() {
    return &native_order;
}

const klcrash_async_byteorder* klcrash_async_byteorder_reversed() {
    return &reversed_order;
}
