#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/thread/cpu_registers.h"
#include "crashreporter/unwind/frame_cursor.h"
#include "crashreporter/unwind/stack_word.h"

// A call through a null or garbage function pointer stops the thread at a PC in no image before
// the callee ran a single instruction. Nothing describes such a PC, and its frame pointer is
// still the caller's, so the frame-pointer chain would skip the caller. But the call itself left
// the way back: the return address on top of the stack (x86-64) or in the link register (ARM),
// with every other register still the caller's.

namespace {

bool in_an_image(klcrash_async_image_list* image_list, uint64_t address) {
    klcrash_async_image_list_set_reading(image_list, true);
    const bool found = klcrash_async_image_list_image_containing_address(image_list, address) != nullptr;
    klcrash_async_image_list_set_reading(image_list, false);
    return found;
}

// The register a call leaves its return address in; 0 (the PC) when the call pushes it instead.
uint32_t link_register(int32_t cpu_type) {
    switch (cpu_type) {
        case klcrash::mach::kCpuTypeArm64:
            return klcrash::async::arm64_reg::lr;
        case klcrash::mach::kCpuTypeArm:
            return klcrash::async::arm_reg::lr;
        default:
            return KLCRASH_ASYNC_REG_PC;
    }
}

}  // namespace

klcrash_async_frame_error klcrash_async_frame_read_stray_pc(klcrash_async_task_t task,
                                                            klcrash_async_image_list* image_list,
                                                            const klcrash_async_thread_state* current,
                                                            const klcrash_async_thread_state* previous,
                                                            klcrash_async_thread_state* next) {
    if (previous != nullptr || !klcrash_async_thread_state_has_reg(current, KLCRASH_ASYNC_REG_PC) ||
        !klcrash_async_thread_state_has_reg(current, KLCRASH_ASYNC_REG_SP) ||
        in_an_image(image_list, klcrash_async_thread_state_get_reg(current, KLCRASH_ASYNC_REG_PC))) {
        return KLCRASH_ASYNC_FRAME_ENOTSUP;
    }
    const uint64_t sp = klcrash_async_thread_state_get_reg(current, KLCRASH_ASYNC_REG_SP);
    const uint32_t link = link_register(current->cpu_type);
    uint64_t return_address = 0;
    uint64_t caller_sp = sp;
    if (link != KLCRASH_ASYNC_REG_PC) {
        if (!klcrash_async_thread_state_has_reg(current, link)) {
            return KLCRASH_ASYNC_FRAME_ENOTSUP;
        }
        return_address = klcrash_async_thread_state_get_reg(current, link);
    } else {
        if (klcrash_async_read_word(task, klcrash_async_byteorder_native(), current->greg_size, sp,
                                    &return_address) != KLCRASH_ESUCCESS) {
            return KLCRASH_ASYNC_FRAME_EBADFRAME;
        }
        caller_sp = sp + current->greg_size;
    }
    // Code that was jumped to on purpose (generated at run time) may well keep something else
    // there; only a way back into known code is taken for one.
    if (!in_an_image(image_list, return_address)) {
        return KLCRASH_ASYNC_FRAME_ENOTSUP;
    }
    klcrash_async_thread_state_copy(next, current);
    klcrash_async_thread_state_clear_volatile_regs(next);
    next->pc_is_exact = false;
    klcrash_async_thread_state_set_reg(next, KLCRASH_ASYNC_REG_PC, return_address);
    klcrash_async_thread_state_set_reg(next, KLCRASH_ASYNC_REG_SP, caller_sp);
    return KLCRASH_ASYNC_FRAME_ESUCCESS;
}
