#pragma once

#include "crashreporter/memory/read_cache.h"
#include "crashreporter/memory/task_memory.h"

#include <cstdint>

// Reads one register-sized word (width 4 or 8 bytes) of the task's memory, zero-extended, as
// the unwinders do for saved registers and return addresses; through `stack` when it is not
// null. Async-signal-safe.
inline klcrash_error_t klcrash_async_read_word(klcrash_async_task_t task, klcrash_async_read_cache* stack,
                                               const klcrash_async_byteorder* byteorder, uint64_t width,
                                               uint64_t address, uint64_t* value) {
    uint64_t wide = 0;
    uint32_t narrow = 0;
    const bool is_wide = width == 8;
    const klcrash_error_t status = is_wide ? klcrash_async_read_cache_read(stack, task, address, &wide, 8)
                                           : klcrash_async_read_cache_read(stack, task, address, &narrow, 4);
    if (status == KLCRASH_ESUCCESS) {
        *value = is_wide ? klcrash_async_swap(byteorder, wide) : klcrash_async_swap(byteorder, narrow);
    }
    return status;
}
