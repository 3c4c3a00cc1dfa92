#pragma once

#include "crashreporter/memory/task_memory.h"

#include <cstddef>
#include <cstdint>

// Copies of whole lines of our own memory, for memory that stays as it is while one report is
// written: the stacks of stopped threads, which a report walks twice (once to measure each
// thread) and reads a word or two per frame. One system call then serves every word of a line.
// A line is 4 KiB and aligned, so it lies within one page and is readable whole or not at all;
// what no readable line holds is read from the task directly, with the same result as
// klcrash_async_task_read. Four lines, the oldest replaced first. Async-signal-safe; one reader
// at a time, of one task.

struct klcrash_async_read_cache {
    static constexpr uint64_t line_size = 4096;
    static constexpr uint32_t line_count = 4;

    struct line {
        bool filled;
        uint64_t address;
        unsigned char bytes[line_size];
    };
    line lines[line_count];
    uint32_t oldest;
};

void klcrash_async_read_cache_clear(klcrash_async_read_cache* cache);

/// klcrash_async_task_read of length bytes at address, through cache when it is not null.
klcrash_error_t klcrash_async_read_cache_read(klcrash_async_read_cache* cache, klcrash_async_task_t task,
                                              uint64_t address, void* destination, size_t length);
