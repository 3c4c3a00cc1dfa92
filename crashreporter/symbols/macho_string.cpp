/*
 * Finds a string's length in task memory lazily: init records where it starts, the first getter
 * maps and scans it, and later getters reuse the result. Both getters go through load, which sets
 * loaded once the terminator is found; free tests the same flag. Init must come first, because
 * each other call reads loaded.
 */
#include "crashreporter/symbols/macho_string.h"

namespace {

klcrash_error_t load(klcrash_async_macho_string* string) {
    if (string->loaded) {
        return KLCRASH_ESUCCESS;
    }
    const uint64_t page = klcrash_async_page_size();
    uint64_t scanned = 0;
    // Each round asks for one more page from the same start, while scanned carries over. With full
    // mappings of 4096-byte pages and a terminator at offset 5000, round one checks 0 to 4095 and
    // round two ends with length 5000.
    for (uint64_t pages = 1;; ++pages) {
        const klcrash_error_t status = klcrash_async_mobject_init(&string->mobj, string->image->task,
                                                                  string->address, pages * page, false);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
        const auto* text = reinterpret_cast<const char*>(string->mobj.address);
        if (string->mobj.length <= scanned) {
            return KLCRASH_EINVAL;  // the mapping did not grow: the next byte cannot be read
        }
        for (; scanned < string->mobj.length; ++scanned) {
            if (text[scanned] == 0) {
                string->length = scanned;
                string->loaded = true;
                return KLCRASH_ESUCCESS;
            }
        }
    }
}

}  // namespace

klcrash_error_t klcrash_async_macho_string_init(klcrash_async_macho_string* string,
                                                const klcrash_async_macho* image, uint64_t address) {
    string->image = image;
    string->address = address;
    string->loaded = false;
    string->length = 0;
    return KLCRASH_ESUCCESS;
}

klcrash_error_t klcrash_async_macho_string_get_length(klcrash_async_macho_string* string, uint64_t* length) {
    const klcrash_error_t status = load(string);
    if (status == KLCRASH_ESUCCESS) {
        *length = string->length;
    }
    return status;
}

klcrash_error_t klcrash_async_macho_string_get_pointer(klcrash_async_macho_string* string,
                                                       const char** pointer) {
    const klcrash_error_t status = load(string);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // The extra byte takes in the terminator. The pointer leads into the mapping, so it is valid
    // only until free.
    void* start = klcrash_async_mobject_remap(&string->mobj, string->address, 0, string->length + 1);
    if (start == nullptr) {
        return KLCRASH_EACCESS;
    }
    *pointer = static_cast<const char*>(start);
    return KLCRASH_ESUCCESS;
}

void klcrash_async_macho_string_free(klcrash_async_macho_string* string) {
    if (string->loaded) {
        klcrash_async_mobject_free(&string->mobj);
        // A second free now does nothing, and a later getter maps the string again.
        string->loaded = false;
    }
}
