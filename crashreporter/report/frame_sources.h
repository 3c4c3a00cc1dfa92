#pragma once

#include "crashreporter/image/image_list.h"
#include "crashreporter/memory/pc_table.h"
#include "crashreporter/report/report_encoder.h"
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/unwind/frame_cursor.h"

#include <cstddef>
#include <cstdint>

// The encoder's frame sources for crash time: a thread's stack walked by the frame cursor, and
// an exception's recorded return addresses. Both name frames through the symbol lookup when the
// strategy asks for it. Call while the image list is marked as being read. Async-signal-safe.

// An address's name as this write found it.
struct klcrash_frame_symbol_memo {
    bool found;
    uint64_t start_address;
    size_t name_length;
    char name[klcrash_async_symbol_name_size];
};

// What the frame sources of one write work out once and use again: how to step from each PC
// and each address's name. A crash's threads share most of their frames (the workers of a pool
// wait in the same calls) and the encoder reads every frame twice, once to measure it, so most
// steps and lookups are answered here. Too large for a signal stack: a writer makes one ahead,
// and empties it at the start of each write, since what it holds is true only of the images
// and stacks of that moment.
struct klcrash_frame_source_cache {
    klcrash_async_unwind_cache unwind;
    klcrash::async::pc_table<klcrash_frame_symbol_memo, 64> names;
};

void klcrash_frame_source_cache_clear(klcrash_frame_source_cache* cache);

// What every frame source of one write shares.
struct klcrash_frame_context {
    klcrash_async_task_t task;
    klcrash_async_image_list* images;
    uint32_t symbol_strategy;
    klcrash_async_symbol_cache* symbol_cache;
    klcrash_frame_source_cache* kept;   // null: every frame is unwound and named afresh
    klcrash_frame_symbol_memo scratch;  // the last name, when nothing is kept
};

struct klcrash_cursor_frame_source {
    klcrash_frame_context* context;
    const klcrash_async_thread_state* start;
    klcrash_async_frame_cursor cursor;
    bool ended;
};

struct klcrash_address_frame_source {
    klcrash_frame_context* context;
    const uint64_t* addresses;
    size_t count;
    size_t position;
};

/// A source over the stack that starts at state.
klcrash_report_frame_source klcrash_cursor_frame_source_init(klcrash_cursor_frame_source* source,
                                                             klcrash_frame_context* context,
                                                             const klcrash_async_thread_state* state);

/// A source over recorded return addresses.
klcrash_report_frame_source klcrash_address_frame_source_init(klcrash_address_frame_source* source,
                                                              klcrash_frame_context* context,
                                                              const uint64_t* addresses, size_t count);
