/*
 * Computes the caller's registers from a callee's thread state and one decoded compact-unwind
 * entry. The apply function copies the state, drops what a call does not preserve, then lets a
 * frame-pointer or frameless helper set the new SP and PC and report where the saved registers
 * start; a final loop reloads those registers from the stack. The helpers read the original state
 * and write to the copy, since the copy has already lost its SP and PC. After a failure the output
 * state may be partly filled.
 */
#include "crashreporter/unwind/compact_unwind.h"
#include "crashreporter/unwind/stack_word.h"

namespace {

klcrash_error_t read_word(klcrash_async_task_t task, uint64_t greg, uint64_t address, uint64_t* value) {
    return klcrash_async_read_word(task, nullptr, klcrash_async_byteorder_native(), greg, address, value);
}

// The caller's SP and PC and where the saved registers start, for an entry with a frame pointer.
klcrash_error_t unwind_frame_pointer(klcrash_async_task_t task, const klcrash_async_thread_state* state,
                                     const klcrash_async_cfe_entry* entry, klcrash_async_thread_state* caller,
                                     uint64_t* saved_base) {
    const uint64_t greg = state->greg_size;
    if (!klcrash_async_thread_state_has_reg(state, KLCRASH_ASYNC_REG_FP)) {
        return KLCRASH_ENOTFOUND;
    }
    const uint64_t fp = klcrash_async_thread_state_get_reg(state, KLCRASH_ASYNC_REG_FP);
    // Rejects a frame pointer so near the top of the 64-bit range that the two-word record would
    // wrap past zero.
    if (fp + 2 * greg < fp) {
        return KLCRASH_EINVAL;
    }
    uint64_t saved_fp = 0, return_address = 0;
    klcrash_error_t status = read_word(task, greg, fp, &saved_fp);
    if (status == KLCRASH_ESUCCESS) {
        status = read_word(task, greg, fp + greg, &return_address);
    }
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // The caller's SP lies just above the saved FP and return address: with 8-byte words and fp
    // 0x1000 they are read at 0x1000 and 0x1008, and SP becomes 0x1010. The stack_offset added
    // below is a negative number held as unsigned, so the sum wraps to an address under FP; -32
    // gives 0xFE0.
    klcrash_async_thread_state_set_reg(caller, KLCRASH_ASYNC_REG_SP, fp + 2 * greg);
    klcrash_async_thread_state_set_reg(caller, KLCRASH_ASYNC_REG_FP, saved_fp);
    klcrash_async_thread_state_set_reg(caller, KLCRASH_ASYNC_REG_PC, return_address);
    *saved_base = fp + entry->stack_offset;
    return KLCRASH_ESUCCESS;
}

klcrash_error_t unwind_frameless(klcrash_async_task_t task, uint64_t function_address,
                                 const klcrash_async_thread_state* state,
                                 const klcrash_async_cfe_entry* entry, klcrash_async_thread_state* caller,
                                 uint64_t* saved_base) {
    const uint64_t greg = state->greg_size;
    if (!klcrash_async_thread_state_has_reg(state, KLCRASH_ASYNC_REG_SP)) {
        return KLCRASH_ENOTFOUND;
    }
    uint64_t stack_size = entry->stack_offset;
    if (entry->type == KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_INDIRECT) {
        // The size is the immediate of the function's stack adjustment.
        uint32_t immediate = 0;
        const klcrash_error_t status =
            klcrash_async_task_read_u32(task, klcrash_async_byteorder_native(), function_address,
                                        static_cast<int64_t>(entry->stack_offset), &immediate);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
        // Widening first keeps the sum from wrapping at 32 bits.
        stack_size = uint64_t{immediate} + entry->stack_adjust;
    }
    const uint64_t sp = klcrash_async_thread_state_get_reg(state, KLCRASH_ASYNC_REG_SP) + stack_size;
    const uint64_t saved_bytes = greg * entry->register_count;
    klcrash_async_thread_state_set_reg(caller, KLCRASH_ASYNC_REG_SP, sp);
    // With the return address in a register, the saved registers end right at the caller's SP. For
    // sp 0x1000, size 32 and two 8-byte registers, that SP is 0x1020 and they start at 0x1010.
    if (entry->return_address_register != klcrash_async_cfe_reg_none) {
        // LR is not preserved across calls, so a state produced by an earlier apply fails here
        // unless LR was set again.
        if (!klcrash_async_thread_state_has_reg(state, entry->return_address_register)) {
            return KLCRASH_ENOTFOUND;
        }
        klcrash_async_thread_state_set_reg(
            caller, KLCRASH_ASYNC_REG_PC,
            klcrash_async_thread_state_get_reg(state, entry->return_address_register));
        *saved_base = sp - saved_bytes;
        return KLCRASH_ESUCCESS;
    }
    // Here the return address takes the top word of the frame, with the saved registers below it.
    // For sp 0x1000, size 24 and one 8-byte register, the caller's SP is 0x1018, the address is
    // read at 0x1010 and the register at 0x1008.
    uint64_t return_address = 0;
    const klcrash_error_t status = read_word(task, greg, sp - greg, &return_address);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    klcrash_async_thread_state_set_reg(caller, KLCRASH_ASYNC_REG_PC, return_address);
    *saved_base = sp - greg - saved_bytes;
    return KLCRASH_ESUCCESS;
}

}  // namespace

klcrash_error_t klcrash_async_cfe_entry_apply(klcrash_async_task_t task, uint64_t function_address,
                                              const klcrash_async_thread_state* thread_state,
                                              const klcrash_async_cfe_entry* entry,
                                              klcrash_async_thread_state* new_thread_state) {
    // Register numbers above 2 mean different registers on each CPU, so an entry must match the
    // state.
    if (entry->cpu_type != thread_state->cpu_type) {
        return KLCRASH_ENOTSUP;
    }
    // The output must be a separate object: the frameless helper still needs the SP that is
    // cleared from the copy here.
    klcrash_async_thread_state_copy(new_thread_state, thread_state);
    klcrash_async_thread_state_clear_volatile_regs(new_thread_state);
    // The new PC is a return address, even when the copied state came from a signal.
    new_thread_state->pc_is_exact = false;
    uint64_t saved_base = 0;
    klcrash_error_t status = KLCRASH_ENOTSUP;
    switch (entry->type) {
        case KLCRASH_ASYNC_CFE_TYPE_FRAME_PTR:
            status = unwind_frame_pointer(task, thread_state, entry, new_thread_state, &saved_base);
            break;
        case KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_IMMD:
        case KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_INDIRECT:
            status =
                unwind_frameless(task, function_address, thread_state, entry, new_thread_state, &saved_base);
            break;
        case KLCRASH_ASYNC_CFE_TYPE_DWARF:
        case KLCRASH_ASYNC_CFE_TYPE_NONE:
            break;
    }
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    const uint64_t greg = thread_state->greg_size;
    const uint32_t reg_count = klcrash_async_thread_state_reg_count(thread_state);
    for (uint32_t i = 0; i < entry->register_count; ++i) {
        const uint32_t reg = entry->registers[i];
        // A skipped entry still uses up its index, so the following ones keep their stack slots.
        // The range check matters because set_reg aborts on a number at or above reg_count.
        if (reg == klcrash_async_cfe_reg_none || reg >= reg_count) {
            continue;
        }
        uint64_t value = 0;
        if ((status = read_word(task, greg, saved_base + i * greg, &value)) != KLCRASH_ESUCCESS) {
            return status;
        }
        klcrash_async_thread_state_set_reg(new_thread_state, reg, value);
    }
    return KLCRASH_ESUCCESS;
}
