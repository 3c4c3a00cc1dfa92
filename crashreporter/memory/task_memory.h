#pragma once

#include "crashreporter/memory/async_error.h"
#include "crashreporter/memory/byteorder.h"

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

// Checked reads of a process's memory. A task is a process id; crash-time code works on its
// own process. Reads never fault: an unmapped address gives KLCRASH_ENOTFOUND, a mapped page
// without read access KLCRASH_EACCESS.

using klcrash_async_task_t = pid_t;

/// Checks once whether process_vm_readv may read our own memory. When it is refused (seccomp,
/// hardened kernels), reads of our own memory switch to a probe through a pipe followed by a
/// direct copy. Normal context; call it before installing crash handlers. KLCRASH_ENOTSUP when
/// neither way can work.
klcrash_error_t klcrash_async_task_memory_probe();

/// The calling process.
klcrash_async_task_t klcrash_async_task_self();

/// Whether task means this process's own memory: its own id, or the id of a process it was
/// forked from, which records made before the fork carry. Reads of such a task read this
/// process. Async-signal-safe.
bool klcrash_async_task_is_self(klcrash_async_task_t task);

/// The calling thread's kernel id; stays meaningful only while the thread lives.
pid_t klcrash_async_current_thread();

/// Copies length bytes from address + offset. An address + offset outside [0, 2^64) gives
/// KLCRASH_ENOMEM without touching memory.
klcrash_error_t klcrash_async_task_read(klcrash_async_task_t task, uint64_t address, int64_t offset,
                                        void* destination, size_t length);

klcrash_error_t klcrash_async_task_read_u8(klcrash_async_task_t task, uint64_t address, int64_t offset,
                                           uint8_t* value);
klcrash_error_t klcrash_async_task_read_u16(klcrash_async_task_t task,
                                            const klcrash_async_byteorder* byteorder, uint64_t address,
                                            int64_t offset, uint16_t* value);
klcrash_error_t klcrash_async_task_read_u32(klcrash_async_task_t task,
                                            const klcrash_async_byteorder* byteorder, uint64_t address,
                                            int64_t offset, uint32_t* value);
klcrash_error_t klcrash_async_task_read_u64(klcrash_async_task_t task,
                                            const klcrash_async_byteorder* byteorder, uint64_t address,
                                            int64_t offset, uint64_t* value);

/// Size of a memory page.
uint64_t klcrash_async_page_size();

/// Number of bytes from page_address (page-aligned) that lie in readable pages before the
/// first page that cannot be read, at most length rounded up to whole pages.
uint64_t klcrash_async_readable_prefix(klcrash_async_task_t task, uint64_t page_address, uint64_t length);
