#include "crashreporter/report/frame_sources.h"

namespace {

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

// The name of lookup_pc, looked up now unless an earlier frame of this write had the same one.
const klcrash_frame_symbol_memo& named(klcrash_frame_context* context, uint64_t lookup_pc) {
    klcrash_frame_symbol_memo* memo = &context->scratch;
    if (context->kept != nullptr) {
        if (const klcrash_frame_symbol_memo* kept = context->kept->names.find(lookup_pc))
            return *kept;
        memo = &context->kept->names.claim(lookup_pc);
    }
    memo->found = false;
    const klcrash_async_image* image =
        klcrash_async_image_list_image_containing_address(context->images, lookup_pc);
    if (image != nullptr)
        klcrash_async_find_symbol(image, context->symbol_strategy, context->symbol_cache, lookup_pc,
                                  on_symbol_found, memo);
    return *memo;
}

// Names the frame at pc, looked up at lookup_pc (a return address looks at the call before it).
void symbolize(klcrash_frame_context* context, uint64_t pc, uint64_t lookup_pc, klcrash_report_frame* frame) {
    frame->pc = pc;
    frame->has_symbol = false;
    if (context->symbol_strategy == KLCRASH_ASYNC_SYMBOL_STRATEGY_NONE)
        return;
    const klcrash_frame_symbol_memo& memo = named(context, lookup_pc);
    if (!memo.found)
        return;
    frame->has_symbol = true;
    frame->symbol = {{memo.name_length, memo.name}, memo.start_address};
}

void cursor_restart(void* context) {
    auto* source = static_cast<klcrash_cursor_frame_source*>(context);
    klcrash_frame_source_cache* kept = source->context->kept;
    source->ended = klcrash_async_frame_cursor_init(
                        &source->cursor, source->context->task, source->start, source->context->images,
                        kept != nullptr ? &kept->unwind : nullptr) != KLCRASH_ESUCCESS;
}

bool cursor_next(void* context, klcrash_report_frame* frame) {
    auto* source = static_cast<klcrash_cursor_frame_source*>(context);
    if (source->ended || klcrash_async_frame_cursor_next(&source->cursor) != KLCRASH_ASYNC_FRAME_ESUCCESS) {
        source->ended = true;
        return false;
    }
    uint64_t pc = 0;
    if (klcrash_async_frame_cursor_get_reg(&source->cursor, KLCRASH_ASYNC_REG_PC, &pc) != KLCRASH_ESUCCESS) {
        source->ended = true;
        return false;
    }
    symbolize(source->context, pc, klcrash_async_frame_cursor_lookup_pc(&source->cursor), frame);
    return true;
}

void addresses_restart(void* context) {
    static_cast<klcrash_address_frame_source*>(context)->position = 0;
}

bool addresses_next(void* context, klcrash_report_frame* frame) {
    auto* source = static_cast<klcrash_address_frame_source*>(context);
    if (source->position >= source->count)
        return false;
    const uint64_t address = source->addresses[source->position++];
    // Recorded return addresses point after their call.
    symbolize(source->context, address, address > 0 ? address - 1 : 0, frame);
    return true;
}

}  // namespace

void klcrash_frame_source_cache_clear(klcrash_frame_source_cache* cache) {
    klcrash_async_unwind_cache_clear(&cache->unwind);
    cache->names.clear();
}

klcrash_report_frame_source klcrash_cursor_frame_source_init(klcrash_cursor_frame_source* source,
                                                             klcrash_frame_context* context,
                                                             const klcrash_async_thread_state* state) {
    source->context = context;
    source->start = state;
    source->ended = true;
    return {source, cursor_restart, cursor_next};
}

klcrash_report_frame_source klcrash_address_frame_source_init(klcrash_address_frame_source* source,
                                                              klcrash_frame_context* context,
                                                              const uint64_t* addresses, size_t count) {
    *source = {context, addresses, count, 0};
    return {source, addresses_restart, addresses_next};
}
