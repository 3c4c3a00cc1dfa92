#pragma once

#include <cstddef>
#include <cstdint>

// Paths built at crash time in the caller's buffer: no allocation, no formatting library, so
// async-signal-safe. Once a piece does not fit, the path stays unusable and says so.
struct klcrash_async_path {
    char* text;
    size_t capacity;
    size_t length;
    bool fits;
};

/// An empty path in buffer (capacity bytes, at least 1).
klcrash_async_path klcrash_async_path_in(char* buffer, size_t capacity);

/// Appends text; the path stays NUL-terminated.
void klcrash_async_path_append(klcrash_async_path* path, const char* text);

/// Appends value in decimal.
void klcrash_async_path_append_decimal(klcrash_async_path* path, uint64_t value);
