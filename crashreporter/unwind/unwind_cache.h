#pragma once

#include "crashreporter/memory/pc_table.h"
#include "crashreporter/memory/read_cache.h"
#include "crashreporter/unwind/dwarf_cfa_state.h"

#include <cstdint>

// What the frame readers learn once and use again within one report. A crash's threads share
// most of their frames (a pool's workers wait in the same calls), and a report walks every stack
// twice, once to measure it. Two parts:
// - the DWARF rows of ELF images by the PC they were looked up at: a kept row is applied again
//   without searching the unwind index, reading the entries or running their programs;
// - the stack lines saved registers and return addresses are read from.
// Both hold only while the images and the stacks stay as they were, so a report empties the
// cache before it walks, and walks only stopped threads. Async-signal-safe; one walker at a time.

using klcrash_async_dwarf_row = klcrash::async::dwarf_cfa_row<uint64_t, int64_t>;

struct klcrash_async_unwind_cache {
    klcrash::async::pc_table<klcrash_async_dwarf_row, 64> rows;
    klcrash_async_read_cache stack;
};

void klcrash_async_unwind_cache_clear(klcrash_async_unwind_cache* cache);

/// The stack lines of cache; null without a cache.
klcrash_async_read_cache* klcrash_async_unwind_cache_stack(klcrash_async_unwind_cache* cache);
