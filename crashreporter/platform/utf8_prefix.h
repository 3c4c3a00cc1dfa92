#pragma once

#include <cstddef>
#include <cstdint>

// Length of the longest valid UTF-8 prefix of a byte string: it ends at a NUL, a stray
// continuation byte, an invalid lead byte or a sequence cut short. A leading byte-order mark
// counts into the prefix.
size_t klcrash_utf8_prefix_length(const uint8_t* bytes, size_t length);

/// The same for a NUL-terminated string.
size_t klcrash_utf8_prefix_length(const char* text);
