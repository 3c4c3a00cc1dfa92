/*
 * Drives a stack walk by keeping two register states, the current frame and its callee, and asking
 * a list of frame readers for the next caller. A cursor must be initialised first; the first step
 * then only reveals the starting state, and later ones unwind. A step's result is checked for the
 * end of the stack and for a repeated frame before it replaces the current state, so a failed step
 * leaves the cursor as it was.
 */
#include "crashreporter/unwind/frame_cursor.h"

#include "crashreporter/memory/task_memory.h"

namespace {

// Order is priority: the first reader that succeeds decides the frame, and later ones are not
// asked.
constexpr klcrash_async_frame_reader default_readers[] = {
    klcrash_async_frame_read_stray_pc,
    klcrash_async_frame_read_compact_unwind,
    klcrash_async_frame_read_dwarf,
    klcrash_async_frame_read_frame_pointer,
};

}  // namespace

const char* klcrash_async_frame_error_text(int32_t code) {
    // Indexed by the code, so the order has to follow klcrash_async_frame_error.
    static const char* const texts[] = {
        "No error",        "Unknown error",           "No frames are available",
        "Corrupted frame", "Operation not supported", "Invalid argument",
        "Internal error",  "Invalid register",
    };
    if (code < 0 || code >= static_cast<int32_t>(sizeof(texts) / sizeof(texts[0]))) {
        return "Unhandled error code";
    }
    return texts[code];
}

uint64_t klcrash_async_frame_lookup_pc(const klcrash_async_thread_state* current,
                                       const klcrash_async_thread_state* previous) {
    const uint64_t pc = klcrash_async_thread_state_get_reg(current, KLCRASH_ASYNC_REG_PC);
    // A call that ends a function at 0x2000 leaves 0x2000 as its return address, which already
    // belongs to whatever follows; 0x1FFF is still inside the caller. A pc of 0 is kept, since
    // subtracting would wrap to the highest address.
    return previous == nullptr || current->pc_is_exact || pc == 0 ? pc : pc - 1;
}

// The thread state is copied, but the image list is kept by pointer and has to outlive the walk.
// previous_frame is only filled as a placeholder here; it is not handed out until a step has
// replaced it.
klcrash_error_t klcrash_async_frame_cursor_init(klcrash_async_frame_cursor* cursor, klcrash_async_task_t task,
                                                const klcrash_async_thread_state* thread_state,
                                                klcrash_async_image_list* image_list) {
    cursor->task = task;
    cursor->image_list = image_list;
    cursor->depth = 0;
    klcrash_async_thread_state_copy(&cursor->current_frame, thread_state);
    klcrash_async_thread_state_copy(&cursor->previous_frame, thread_state);
    return KLCRASH_ESUCCESS;
}

klcrash_async_frame_error klcrash_async_frame_cursor_next(klcrash_async_frame_cursor* cursor) {
    return klcrash_async_frame_cursor_next_with_readers(cursor, default_readers,
                                                        sizeof(default_readers) / sizeof(default_readers[0]));
}

klcrash_async_frame_error klcrash_async_frame_cursor_next_with_readers(
    klcrash_async_frame_cursor* cursor, const klcrash_async_frame_reader* readers, uint32_t count) {
    // The starting state is already in current_frame, so the first call reads no memory and does
    // not look at the readers, even when count is 0.
    if (cursor->depth == 0) {
        cursor->depth = 1;
        return KLCRASH_ASYNC_FRAME_ESUCCESS;
    }
    if (count == 0) {
        return KLCRASH_ASYNC_FRAME_EINVAL;
    }
    // At depth 1 the current frame is where the thread stopped and has no callee. Null tells the
    // readers to use its PC unchanged.
    const klcrash_async_thread_state* previous = cursor->depth == 1 ? nullptr : &cursor->previous_frame;
    klcrash_async_thread_state next;
    klcrash_async_frame_error status = KLCRASH_ASYNC_FRAME_EUNKNOWN;
    // Any failure, including KLCRASH_ASYNC_FRAME_ENOFRAME, only passes the question to the
    // following reader. When none succeeds, the caller sees the status of the last one.
    for (uint32_t i = 0; i < count; ++i) {
        status = readers[i](cursor->task, cursor->image_list, &cursor->current_frame, previous, &next);
        if (status == KLCRASH_ASYNC_FRAME_ESUCCESS) {
            break;
        }
    }
    if (status != KLCRASH_ASYNC_FRAME_ESUCCESS) {
        return status;
    }
    // A PC within the first page, or exactly at its end, cannot be a caller and is taken as the
    // end of the stack. With 4096-byte pages, 0x1000 ends the walk and 0x1001 does not.
    if (!klcrash_async_thread_state_has_reg(&next, KLCRASH_ASYNC_REG_PC) ||
        klcrash_async_thread_state_get_reg(&next, KLCRASH_ASYNC_REG_PC) <= klcrash_async_page_size()) {
        return KLCRASH_ASYNC_FRAME_ENOFRAME;
    }
    // A caller identical to its callee would make the walk repeat itself forever.
    const klcrash_async_thread_state& current = cursor->current_frame;
    // Both registers have to match: recursion repeats the PC at a different SP and must go on. If
    // either SP is unknown, the frame is accepted.
    if (klcrash_async_thread_state_get_reg(&next, KLCRASH_ASYNC_REG_PC) ==
            klcrash_async_thread_state_get_reg(&current, KLCRASH_ASYNC_REG_PC) &&
        klcrash_async_thread_state_has_reg(&next, KLCRASH_ASYNC_REG_SP) &&
        klcrash_async_thread_state_has_reg(&current, KLCRASH_ASYNC_REG_SP) &&
        klcrash_async_thread_state_get_reg(&next, KLCRASH_ASYNC_REG_SP) ==
            klcrash_async_thread_state_get_reg(&current, KLCRASH_ASYNC_REG_SP)) {
        return KLCRASH_ASYNC_FRAME_ENOFRAME;
    }
    // The current state has to be saved as the callee before it is overwritten.
    klcrash_async_thread_state_copy(&cursor->previous_frame, &cursor->current_frame);
    klcrash_async_thread_state_copy(&cursor->current_frame, &next);
    ++cursor->depth;
    return KLCRASH_ASYNC_FRAME_ESUCCESS;
}

uint64_t klcrash_async_frame_cursor_lookup_pc(const klcrash_async_frame_cursor* cursor) {
    // Depths 0 and 1 both have the starting state as the current frame, so neither has a callee to
    // pass.
    return klcrash_async_frame_lookup_pc(&cursor->current_frame,
                                         cursor->depth <= 1 ? nullptr : &cursor->previous_frame);
}

klcrash_error_t klcrash_async_frame_cursor_get_reg(const klcrash_async_frame_cursor* cursor, uint32_t n,
                                                   uint64_t* value) {
    if (!klcrash_async_thread_state_has_reg(&cursor->current_frame, n)) {
        return KLCRASH_ENOTSUP;
    }
    *value = klcrash_async_thread_state_get_reg(&cursor->current_frame, n);
    return KLCRASH_ESUCCESS;
}

const char* klcrash_async_frame_cursor_reg_name(const klcrash_async_frame_cursor* cursor, uint32_t n) {
    return klcrash_async_thread_state_reg_name(&cursor->current_frame, n);
}

uint32_t klcrash_async_frame_cursor_reg_count(const klcrash_async_frame_cursor* cursor) {
    return klcrash_async_thread_state_reg_count(&cursor->current_frame);
}

// Both states live inside the cursor, so there is no memory to give back; the image list stays
// with its owner.
void klcrash_async_frame_cursor_free(klcrash_async_frame_cursor* cursor) {
    cursor->image_list = nullptr;
    cursor->depth = 0;
}
