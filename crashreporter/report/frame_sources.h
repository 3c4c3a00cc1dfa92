#pragma once

#include "crashreporter/image/image_list.h"
#include "crashreporter/report/report_encoder.h"
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/unwind/frame_cursor.h"

#include <cstddef>
#include <cstdint>

// The encoder's frame sources for crash time: a thread's stack walked by the frame cursor, and
// an exception's recorded return addresses. Both name frames through the symbol lookup when the
// strategy asks for it. Call while the image list is marked as being read. Async-signal-safe.

// One address already named in this write. A crash's threads share most of their frames (the
// workers of a pool wait in the same calls) and the encoder names each frame twice, once to
// measure it, so most lookups are answered here.
struct klcrash_frame_symbol_memo {
    bool filled;
    bool found;
    uint64_t lookup_pc;
    uint64_t start_address;
    size_t name_length;
    char name[klcrash_async_symbol_name_size];
};

constexpr size_t klcrash_frame_symbol_memo_count = 32;

struct klcrash_frame_symbolizer {
    klcrash_async_image_list* images;
    uint32_t strategy;
    klcrash_async_symbol_cache* cache;
    // Direct-mapped by address; zeroed at the start of a write.
    klcrash_frame_symbol_memo memo[klcrash_frame_symbol_memo_count];
};

struct klcrash_cursor_frame_source {
    klcrash_frame_symbolizer* symbolizer;
    const klcrash_async_thread_state* start;
    klcrash_async_frame_cursor cursor;
    bool ended;
};

struct klcrash_address_frame_source {
    klcrash_frame_symbolizer* symbolizer;
    const uint64_t* addresses;
    size_t count;
    size_t position;
};

/// A source over the stack that starts at state.
klcrash_report_frame_source klcrash_cursor_frame_source_init(klcrash_cursor_frame_source* source,
                                                             klcrash_frame_symbolizer* symbolizer,
                                                             const klcrash_async_thread_state* state);

/// A source over recorded return addresses.
klcrash_report_frame_source klcrash_address_frame_source_init(klcrash_address_frame_source* source,
                                                              klcrash_frame_symbolizer* symbolizer,
                                                              const uint64_t* addresses, size_t count);
