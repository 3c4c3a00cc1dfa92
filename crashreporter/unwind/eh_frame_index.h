#pragma once

#include "crashreporter/memory/async_error.h"
#include "crashreporter/memory/task_memory.h"

#include <cstdint>

// The binary-search table of an ELF image's ".eh_frame_hdr" (PT_GNU_EH_FRAME): where its
// ".eh_frame" starts and which FDE is the last to begin at or below a program counter. The FDE
// still has to be parsed to learn whether its range holds the pc. Async-signal-safe.

struct klcrash_async_eh_frame_index_entry {
    uint64_t eh_frame_address;
    uint64_t fde_address;
};

/// KLCRASH_ENOTFOUND when pc lies below every entry or the table is empty or omitted;
/// KLCRASH_ENOTSUP for a version or table encoding that cannot be searched; KLCRASH_EINVAL when
/// the table does not fit the header's size.
klcrash_error_t klcrash_async_eh_frame_index_find(klcrash_async_task_t task, uint64_t hdr_address,
                                                  uint64_t hdr_size, uint64_t pc,
                                                  klcrash_async_eh_frame_index_entry* entry);
