#pragma once

#include "crashreporter/memory/async_error.h"
#include "crashreporter/memory/byteorder.h"
#include "crashreporter/memory/task_memory.h"

#include <cstdint>

// A memory object makes a range of a task's memory available for bounds-checked parsing. On
// Linux the task is our own process, so the object is an identity view: local addresses equal
// task addresses, and initialisation checks which pages can be read instead of mapping them.
// Every pointer the object hands out lies in [address, address + length).
struct klcrash_async_mobject {
    klcrash_async_task_t task;
    uintptr_t address;      // local start of the requested range
    uint64_t task_address;  // the same range's address in the task
    uint64_t length;        // usable bytes from address
    int64_t vm_slide;       // task_address - address
    uint64_t vm_address;    // page-aligned start of the readable window
    uint64_t vm_length;     // readable bytes from vm_address
};

/// Covers [task_address, task_address + length). Without require_full the object shrinks to
/// the readable pages at the start of the range (KLCRASH_ENOMEM when there are none); with it,
/// any unreadable page fails with KLCRASH_ENOMEM. Another process gives KLCRASH_ENOTSUP.
klcrash_error_t klcrash_async_mobject_init(klcrash_async_mobject* object, klcrash_async_task_t task,
                                           uint64_t task_address, uint64_t length, bool require_full);

uint64_t klcrash_async_mobject_task_address(const klcrash_async_mobject* object);
uint64_t klcrash_async_mobject_length(const klcrash_async_mobject* object);
klcrash_async_task_t klcrash_async_mobject_task(const klcrash_async_mobject* object);

/// True when [local_address + offset, + length) lies inside the object.
bool klcrash_async_mobject_verify(const klcrash_async_mobject* object, uintptr_t local_address,
                                  int64_t offset, uint64_t length);

/// The local pointer for task_address + offset when length bytes from there lie in the object.
void* klcrash_async_mobject_remap(const klcrash_async_mobject* object, uint64_t task_address, int64_t offset,
                                  uint64_t length);

klcrash_error_t klcrash_async_mobject_read_u8(const klcrash_async_mobject* object, uint64_t task_address,
                                              int64_t offset, uint8_t* value);
klcrash_error_t klcrash_async_mobject_read_u16(const klcrash_async_mobject* object,
                                               const klcrash_async_byteorder* byteorder,
                                               uint64_t task_address, int64_t offset, uint16_t* value);
klcrash_error_t klcrash_async_mobject_read_u32(const klcrash_async_mobject* object,
                                               const klcrash_async_byteorder* byteorder,
                                               uint64_t task_address, int64_t offset, uint32_t* value);
klcrash_error_t klcrash_async_mobject_read_u64(const klcrash_async_mobject* object,
                                               const klcrash_async_byteorder* byteorder,
                                               uint64_t task_address, int64_t offset, uint64_t* value);

/// Releases the object; it holds no resources of its own on Linux, so this only clears it.
void klcrash_async_mobject_free(klcrash_async_mobject* object);
