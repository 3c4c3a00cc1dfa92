// Cryptographically secure random bytes from the kernel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace didedor {

// False when getrandom(2) could not deliver every byte; the buffer is then not to be trusted.
bool fillSecureRandom(uint8_t* bytes, size_t count);

}  // namespace didedor
