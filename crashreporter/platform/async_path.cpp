/*
 * Builds a path piece by piece in the caller's buffer; numbers become digits on the stack and go
 * through the same bounded append as text.
 */
#include "crashreporter/platform/async_path.h"

klcrash_async_path klcrash_async_path_in(char* buffer, size_t capacity) {
    buffer[0] = '\0';
    return {buffer, capacity, 0, true};
}

void klcrash_async_path_append(klcrash_async_path* path, const char* text) {
    for (; path->fits && *text != '\0'; ++text) {
        // The + 1 keeps a byte for the NUL: capacity 4 takes three characters, and a fourth clears
        // fits.
        if (path->length + 1 >= path->capacity) {
            path->fits = false;
            break;
        }
        path->text[path->length++] = *text;
    }
    path->text[path->length] = '\0';
}

void klcrash_async_path_append_decimal(klcrash_async_path* path, uint64_t value) {
    char digits[21];
    size_t count = sizeof digits - 1;
    digits[count] = '\0';
    do {
        digits[--count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    klcrash_async_path_append(path, digits + count);
}
