/*
 * Fills a buffer from getrandom, looping because one call may deliver fewer bytes than asked for
 * and retrying when a signal interrupts it.
 */
#include "DideDor/platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace didedor {

bool fillSecureRandom(uint8_t* bytes, size_t count) {
    size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace didedor
