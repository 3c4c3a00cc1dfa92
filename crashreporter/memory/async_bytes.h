#pragma once

#include <cstddef>

// String and byte routines for crash time: plain loops that never enter the C library, whose
// functions may be instrumented or not async-signal-safe.

/// Difference of the first differing bytes as unsigned characters; 0 when equal.
int klcrash_async_compare_strings(const char* a, const char* b);

/// Like klcrash_async_compare_strings, comparing at most n bytes and stopping at a NUL.
int klcrash_async_compare_strings_n(const char* a, const char* b, size_t n);

void klcrash_async_copy_bytes(void* destination, const void* source, size_t n);
void klcrash_async_fill_bytes(void* destination, unsigned char byte, size_t n);

/// Length of a NUL-terminated string.
size_t klcrash_async_string_length(const char* text);
