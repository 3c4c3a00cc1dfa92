/*
 * Models evaluation as one operand stream, one fixed-size value stack and a thread state that
 * supplies register values. Operations take inline operands from the stream and inputs from the
 * stack, then leave their result on top. Each reports failure through its returned status, so a
 * caller has to check it before running the next operation. The stack is an array inside the
 * struct, so pushing needs no allocation.
 */
#pragma once

#include "crashreporter/unwind/dwarf_expression.h"
#include "crashreporter/unwind/dwarf_stream.h"

// The expression evaluator's machine: the opcodes it knows, its value stack and the operations
// that are more than a line. Internal to the DWARF expression evaluator.

namespace klcrash::async::expression {

// Some names mark only the ends of a run, such as op_const1u to op_const8s and op_eq to op_ne.
// push_constant and arithmetic subtract the start of the run from the opcode, so these values must
// stay consecutive.
enum : uint8_t {
    op_first = 0x06,
    op_deref = 0x06,
    op_const1u = 0x08,
    op_const8s = 0x0F,
    op_constu = 0x10,
    op_consts = 0x11,
    op_dup = 0x12,
    op_drop = 0x13,
    op_over = 0x14,
    op_pick = 0x15,
    op_swap = 0x16,
    op_rot = 0x17,
    op_xderef = 0x18,
    op_abs = 0x19,
    op_and = 0x1A,
    op_div = 0x1B,
    op_minus = 0x1C,
    op_mod = 0x1D,
    op_mul = 0x1E,
    op_neg = 0x1F,
    op_not = 0x20,
    op_or = 0x21,
    op_plus = 0x22,
    op_plus_uconst = 0x23,
    op_shl = 0x24,
    op_shr = 0x25,
    op_shra = 0x26,
    op_xor = 0x27,
    op_bra = 0x28,
    op_eq = 0x29,
    op_ne = 0x2E,
    op_skip = 0x2F,
    op_lit0 = 0x30,
    op_lit31 = 0x4F,
    op_breg0 = 0x70,
    op_breg31 = 0x8F,
    op_bregx = 0x92,
    op_deref_size = 0x94,
    op_xderef_size = 0x95,
    op_nop = 0x96,
    op_last = 0x96,
};

template <typename T, typename S>
struct expression_machine {
    klcrash_async_dwarf_opstream stream;
    klcrash_async_task_t task;
    const klcrash_async_thread_state* thread_state;
    T stack[dwarf_expression_stack_size];
    // Count of values held and also the index of the next free slot.
    uint32_t depth;

    klcrash_error_t push(T value) {
        if (depth == dwarf_expression_stack_size) {
            return KLCRASH_EINTERNAL;
        }
        stack[depth++] = value;
        return KLCRASH_ESUCCESS;
    }

    // Counts down from the top, so top(1) is the second value. The caller must make sure that
    // depth exceeds below, because the unsigned index would wrap.
    T& top(uint32_t below = 0) { return stack[depth - 1 - below]; }

    // Reads size bytes at address, zero-extended, and pushes them.
    klcrash_error_t push_memory(T address, uint8_t size) {
        uint64_t value = 0;
        klcrash_error_t status = KLCRASH_ESUCCESS;
        if (size == 1) {
            uint8_t narrow = 0;
            status = klcrash_async_task_read_u8(task, address, 0, &narrow);
            value = narrow;
        } else if (size == 2) {
            uint16_t narrow = 0;
            status = klcrash_async_task_read_u16(task, stream.byteorder, address, 0, &narrow);
            value = narrow;
        } else if (size == 4) {
            uint32_t narrow = 0;
            status = klcrash_async_task_read_u32(task, stream.byteorder, address, 0, &narrow);
            value = narrow;
        } else if (size == 8) {
            status = klcrash_async_task_read_u64(task, stream.byteorder, address, 0, &value);
        } else {
            return KLCRASH_EINVAL;
        }
        // With a 32-bit T, an eight-byte read keeps only its low half.
        return status != KLCRASH_ESUCCESS ? status : push(static_cast<T>(value));
    }

    klcrash_error_t push_constant(uint8_t opcode);
    klcrash_error_t push_register(uint64_t dwarf);
    klcrash_error_t jump(bool taken);
    klcrash_error_t arithmetic(uint8_t opcode);
    klcrash_error_t step(uint8_t opcode);
};

// Each address width declared here needs its matching explicit instantiation after the member
// definitions.
extern template struct expression_machine<uint32_t, int32_t>;
extern template struct expression_machine<uint64_t, int64_t>;

}  // namespace klcrash::async::expression
