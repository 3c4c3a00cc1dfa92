/*
 * Supplies stack frames to the encoder, either walked by the frame cursor or taken from recorded
 * return addresses. Each source is a caller-owned struct that comes back as the context of a
 * restart and a next function, so the encoder can repeat a walk. Both next functions hand their
 * address to symbolize, which names it through the symbolizer's memo and searches an image's
 * symbols only when the memo has no answer.
 */
#include "crashreporter/report/frame_sources.h"

#include "crashreporter/memory/task_memory.h"

namespace {

// Copies at most klcrash_async_symbol_name_size - 1 bytes and stores no terminator, so a longer
// name is cut and readers must go by name_length.
void on_symbol_found(uint64_t address, const char* name, void* context) {
    auto* memo = static_cast<klcrash_frame_symbol_memo*>(context);
    size_t length = 0;
    while (name[length] != '\0' && length + 1 < klcrash_async_symbol_name_size) {
        memo->name[length] = name[length];
        ++length;
    }
    memo->found = true;
    memo->start_address = address;
    memo->name_length = length;
}

// The memo of lookup_pc, looked up now unless an earlier frame of this write had the same one.
const klcrash_frame_symbol_memo& named(klcrash_frame_symbolizer* symbolizer, uint64_t lookup_pc) {
    // The shift mixes the bits above the low 12 into the slot number, so addresses at the same
    // offset in different pages tend to spread out. 0x1005 gives 0x1004 and slot 4, 0x2005 gives
    // 0x2007 and slot 7; without the shift both would use slot 5.
    klcrash_frame_symbol_memo& memo =
        symbolizer->memo[(lookup_pc ^ (lookup_pc >> 12)) % klcrash_frame_symbol_memo_count];
    if (memo.filled && memo.lookup_pc == lookup_pc)
        return memo;
    // Filled is set whether or not the search succeeds, so an address without a symbol is
    // remembered too. found has to be cleared because the slot may still hold another address's
    // result.
    memo.filled = true;
    memo.found = false;
    memo.lookup_pc = lookup_pc;
    const klcrash_async_image* image =
        klcrash_async_image_list_image_containing_address(symbolizer->images, lookup_pc);
    if (image != nullptr)
        klcrash_async_find_symbol(image, symbolizer->strategy, symbolizer->cache, lookup_pc, on_symbol_found,
                                  &memo);
    return memo;
}

// Names the frame at pc, looked up at lookup_pc (a return address looks at the call before it).
void symbolize(klcrash_frame_symbolizer* symbolizer, uint64_t pc, uint64_t lookup_pc,
               klcrash_report_frame* frame) {
    frame->pc = pc;
    frame->has_symbol = false;
    if (symbolizer->strategy == KLCRASH_ASYNC_SYMBOL_STRATEGY_NONE)
        return;
    const klcrash_frame_symbol_memo& memo = named(symbolizer, lookup_pc);
    if (!memo.found)
        return;
    frame->has_symbol = true;
    // The name is not copied: it points into the memo slot, which a later frame that falls on the
    // same slot overwrites. A frame has to be used before the next one is fetched.
    frame->symbol = {{memo.name_length, memo.name}, memo.start_address};
}

void cursor_restart(void* context) {
    auto* source = static_cast<klcrash_cursor_frame_source*>(context);
    // A cursor that cannot be set up counts as ended, so the stack yields no frames and the report
    // goes on.
    source->ended = klcrash_async_frame_cursor_init(&source->cursor, klcrash_async_task_self(), source->start,
                                                    source->symbolizer->images) != KLCRASH_ESUCCESS;
}

bool cursor_next(void* context, klcrash_report_frame* frame) {
    auto* source = static_cast<klcrash_cursor_frame_source*>(context);
    // The end is remembered, so a cursor that has failed or finished is not stepped again before a
    // restart.
    if (source->ended || klcrash_async_frame_cursor_next(&source->cursor) != KLCRASH_ASYNC_FRAME_ESUCCESS) {
        source->ended = true;
        return false;
    }
    uint64_t pc = 0;
    if (klcrash_async_frame_cursor_get_reg(&source->cursor, KLCRASH_ASYNC_REG_PC, &pc) != KLCRASH_ESUCCESS) {
        source->ended = true;
        return false;
    }
    symbolize(source->symbolizer, pc, klcrash_async_frame_cursor_lookup_pc(&source->cursor), frame);
    return true;
}

void addresses_restart(void* context) {
    static_cast<klcrash_address_frame_source*>(context)->position = 0;
}

bool addresses_next(void* context, klcrash_report_frame* frame) {
    auto* source = static_cast<klcrash_address_frame_source*>(context);
    if (source->position >= source->count)
        return false;
    // The frame keeps the recorded address while the lookup uses the byte before it: 0x1000 is
    // reported as 0x1000 but searched at 0xfff. Zero stays zero instead of wrapping to the top of
    // memory.
    const uint64_t address = source->addresses[source->position++];
    // Recorded return addresses point after their call.
    symbolize(source->symbolizer, address, address > 0 ? address - 1 : 0, frame);
    return true;
}

}  // namespace

klcrash_report_frame_source klcrash_cursor_frame_source_init(klcrash_cursor_frame_source* source,
                                                             klcrash_frame_symbolizer* symbolizer,
                                                             const klcrash_async_thread_state* state) {
    source->symbolizer = symbolizer;
    source->start = state;
    // The cursor is not set up yet, so the source yields nothing until its restart function has
    // run.
    source->ended = true;
    return {source, cursor_restart, cursor_next};
}

klcrash_report_frame_source klcrash_address_frame_source_init(klcrash_address_frame_source* source,
                                                              klcrash_frame_symbolizer* symbolizer,
                                                              const uint64_t* addresses, size_t count) {
    *source = {symbolizer, addresses, count, 0};
    return {source, addresses_restart, addresses_next};
}
