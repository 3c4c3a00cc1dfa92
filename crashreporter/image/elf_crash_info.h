#pragma once

#include "crashreporter/image/elf_image.h"

#include <cstddef>

// The C library's last words before abort(): glibc keeps the text of a failed assertion or a
// fatal internal error in a block that its exported "__abort_msg" points to.

/// Copies the message of the image that exports "__abort_msg" into buffer (NUL-terminated,
/// cut to size - 1 bytes) and stores its length, 0 when no message was set. KLCRASH_ENOTFOUND
/// when the image has no such symbol. Async-signal-safe.
klcrash_error_t klcrash_async_elf_abort_message(const klcrash_async_elf* image, char* buffer, size_t size,
                                                size_t* length);
