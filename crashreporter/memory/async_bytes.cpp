#include "crashreporter/memory/async_bytes.h"

#include <cstdint>

// Keeps GCC from turning the loops below back into calls of memcpy and memset.
#if defined(__GNUC__) && !defined(__clang__)
#define KLCRASH_PLAIN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define KLCRASH_PLAIN_LOOP
#endif

namespace {

// A word that may alias any object, so that bytes of any type can be copied a word at a time.
using Word = uint64_t __attribute__((may_alias));

}  // namespace

int klcrash_async_compare_strings(const char* a, const char* b) {
    const auto* left = reinterpret_cast<const unsigned char*>(a);
    const auto* right = reinterpret_cast<const unsigned char*>(b);
    while (*left != 0 && *left == *right) {
        ++left;
        ++right;
    }
    return static_cast<int>(*left) - static_cast<int>(*right);
}

int klcrash_async_compare_strings_n(const char* a, const char* b, size_t n) {
    const auto* left = reinterpret_cast<const unsigned char*>(a);
    const auto* right = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (left[i] != right[i]) {
            return static_cast<int>(left[i]) - static_cast<int>(right[i]);
        }
        if (left[i] == 0) {
            return 0;
        }
    }
    return 0;
}

void klcrash_async_copy_bytes(void* destination, const void* source, size_t n) {
    auto* to = static_cast<volatile unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    size_t i = 0;
    // Thread states are copied several times per unwound frame: whole words when both sides
    // are aligned for them.
    if ((reinterpret_cast<uintptr_t>(destination) | reinterpret_cast<uintptr_t>(source)) % sizeof(Word) ==
        0) {
        for (; i + sizeof(Word) <= n; i += sizeof(Word)) {
            *reinterpret_cast<volatile Word*>(to + i) = *reinterpret_cast<const Word*>(from + i);
        }
    }
    for (; i < n; ++i) {
        to[i] = from[i];
    }
}

void klcrash_async_fill_bytes(void* destination, unsigned char byte, size_t n) {
    // volatile keeps the optimiser from turning the loop back into a library call.
    auto* to = static_cast<volatile unsigned char*>(destination);
    for (size_t i = 0; i < n; ++i) {
        to[i] = byte;
    }
}

KLCRASH_PLAIN_LOOP size_t klcrash_async_string_length(const char* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}
