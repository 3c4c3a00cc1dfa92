/*
 * Steps from one stack frame to its caller by reading the two-word record that FP points at, and
 * fills next only once every check and both reads have succeeded, so a failure leaves next
 * untouched.
 */
#include "crashreporter/unwind/frame_cursor.h"
#include "crashreporter/unwind/stack_word.h"

// The frame-pointer chain: each frame's FP points at the caller's saved FP, followed by the
// return address. The last resort when an image has no unwind information for the PC.
klcrash_async_frame_error klcrash_async_frame_read_frame_pointer(klcrash_async_task_t task,
                                                                 klcrash_async_image_list* /*image_list*/,
                                                                 klcrash_async_unwind_cache* cache,
                                                                 const klcrash_async_thread_state* current,
                                                                 const klcrash_async_thread_state* previous,
                                                                 klcrash_async_thread_state* next) {
    if (!klcrash_async_thread_state_has_reg(current, KLCRASH_ASYNC_REG_FP)) {
        return KLCRASH_ASYNC_FRAME_EBADFRAME;
    }
    const uint64_t fp = klcrash_async_thread_state_get_reg(current, KLCRASH_ASYNC_REG_FP);
    // A zero FP marks the end of the chain, so it reports that no frame is left rather than a bad
    // frame.
    if (fp == 0) {
        return KLCRASH_ASYNC_FRAME_ENOFRAME;
    }
    if (previous != nullptr && klcrash_async_thread_state_has_reg(previous, KLCRASH_ASYNC_REG_FP)) {
        const uint64_t previous_fp = klcrash_async_thread_state_get_reg(previous, KLCRASH_ASYNC_REG_FP);
        const bool grows_down = current->stack_direction == KLCRASH_ASYNC_STACK_DIRECTION_DOWN;
        // Callers lie further from the growing end of the stack. With a stack that grows down, a
        // previous FP of 0x7000 rules out 0x6ff0, while an equal FP passes.
        if (grows_down ? fp < previous_fp : fp > previous_fp) {
            return KLCRASH_ASYNC_FRAME_EBADFRAME;
        }
    }
    const uint64_t word = current->greg_size;
    uint64_t record[2] = {};
    // The sum wraps when the record would run past the top of the address space: with 8-byte
    // words, 0xfffffffffffffff8 + 16 gives 8, which is below fp.
    if (fp + 2 * word < fp) {
        return KLCRASH_ASYNC_FRAME_EBADFRAME;
    }
    for (uint64_t i = 0; i < 2; ++i) {
        if (klcrash_async_read_word(task, klcrash_async_unwind_cache_stack(cache),
                                    klcrash_async_byteorder_native(), word, fp + i * word,
                                    &record[i]) != KLCRASH_ESUCCESS) {
            return KLCRASH_ASYNC_FRAME_EBADFRAME;
        }
    }
    // The new FP, PC and SP go in after the volatile registers are cleared, so the clearing cannot
    // affect them.
    klcrash_async_thread_state_copy(next, current);
    klcrash_async_thread_state_clear_volatile_regs(next);
    next->pc_is_exact = false;
    klcrash_async_thread_state_set_reg(next, KLCRASH_ASYNC_REG_FP, record[0]);
    klcrash_async_thread_state_set_reg(next, KLCRASH_ASYNC_REG_PC, record[1]);
    // Popping the record gives the caller's SP. For fp 0x7000 and 8-byte words, the saved FP is at
    // 0x7000, the return address at 0x7008, and SP becomes 0x7010.
    klcrash_async_thread_state_set_reg(next, KLCRASH_ASYNC_REG_SP, fp + 2 * word);
    return KLCRASH_ASYNC_FRAME_ESUCCESS;
}
