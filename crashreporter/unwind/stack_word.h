#pragma once

#include "crashreporter/memory/task_memory.h"

#include <cstdint>

// Reads one register-sized word (width 4 or 8 bytes) of the task's memory, zero-extended, as
// the unwinders do for saved registers and return addresses. Async-signal-safe.
inline klcrash_error_t klcrash_async_read_word(klcrash_async_task_t task,
                                               const klcrash_async_byteorder* byteorder, uint64_t width,
                                               uint64_t address, uint64_t* value) {
    if (width == 8) {
        return klcrash_async_task_read_u64(task, byteorder, address, 0, value);
    }
    uint32_t narrow = 0;
    const klcrash_error_t status = klcrash_async_task_read_u32(task, byteorder, address, 0, &narrow);
    *value = narrow;
    return status;
}
