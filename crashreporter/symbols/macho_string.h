#pragma once

#include "crashreporter/image/macho_image.h"

// A NUL-terminated string in task memory, mapped on first use and grown a page at a time
// until its terminator is inside the mapping. Async-signal-safe.
struct klcrash_async_macho_string {
    const klcrash_async_macho* image;
    uint64_t address;
    klcrash_async_mobject mobj;
    bool loaded;
    uint64_t length;  // without the NUL
};

klcrash_error_t klcrash_async_macho_string_init(klcrash_async_macho_string* string,
                                                const klcrash_async_macho* image, uint64_t address);
klcrash_error_t klcrash_async_macho_string_get_length(klcrash_async_macho_string* string, uint64_t* length);
klcrash_error_t klcrash_async_macho_string_get_pointer(klcrash_async_macho_string* string,
                                                       const char** pointer);
void klcrash_async_macho_string_free(klcrash_async_macho_string* string);
