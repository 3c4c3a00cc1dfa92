/*
 * Walks a byte string character by character: the lead byte tells how many continuation bytes must
 * follow, and the count grows by whole characters.
 */
#include "crashreporter/platform/utf8_prefix.h"

#include <cstring>

namespace {

// Continuation bytes that follow a lead byte, or -1 for a byte that cannot start a character.
int continuationCount(uint8_t lead) {
    if (lead < 0x80)
        return 0;
    if ((lead & 0xE0) == 0xC0)
        return 1;
    if ((lead & 0xF0) == 0xE0)
        return 2;
    if ((lead & 0xF8) == 0xF0)
        return 3;
    return -1;
}

}  // namespace

size_t klcrash_utf8_prefix_length(const uint8_t* bytes, size_t length) {
    size_t count = 0;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        count = 3;
    while (count < length && bytes[count] != 0) {
        const int following = continuationCount(bytes[count]);
        // count is below length here, so the subtraction cannot wrap: with length 5 and count 3
        // one byte remains, and a lead needing two ends the prefix.
        if (following < 0 || length - count - 1 < static_cast<size_t>(following))
            break;
        for (int i = 1; i <= following; ++i) {
            // count still points at the lead byte, so a broken character is left out whole.
            if ((bytes[count + i] & 0xC0) != 0x80)
                return count;
        }
        count += 1 + static_cast<size_t>(following);
    }
    return count;
}

size_t klcrash_utf8_prefix_length(const char* text) {
    return klcrash_utf8_prefix_length(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}
