/*
 * Turns one row of call-frame rules and the registers of a frame into the registers of its caller.
 * The canonical frame address (CFA) is computed first, because it becomes the caller's stack
 * pointer and the base for the register rules. Those rules then fill in the other registers, and a
 * final step supplies the pc if no rule did. Inputs come from the old state and results go to the
 * new one, so the two must be separate objects. After a failure the new state may be partly filled
 * and should not be used.
 */
#include "crashreporter/unwind/dwarf_cfa_state.h"
#include "crashreporter/unwind/dwarf_expression.h"
#include "crashreporter/unwind/stack_word.h"

namespace klcrash::async {
namespace {

// Ten groups of 7 bits give 70, enough for a 64-bit value, while nine would stop at 63.
constexpr int uleb128_max_bytes = 10;

// Reads a word as wide as T and narrows it from the 64-bit result. The value means something only
// when the status is success.
template <typename T>
klcrash_error_t read_word(klcrash_async_task_t task, klcrash_async_read_cache* stack,
                          const klcrash_async_byteorder* byteorder, uint64_t address, T* value) {
    uint64_t wide = 0;
    const klcrash_error_t status = klcrash_async_read_word(task, stack, byteorder, sizeof(T), address, &wide);
    *value = static_cast<T>(wide);
    return status;
}

// Reads the ULEB128 length that opens an expression block and moves address past it.
klcrash_error_t read_block_length(klcrash_async_task_t task, uint64_t* address, uint64_t* length) {
    *length = 0;
    // Each byte adds its low 7 bits, lowest group first, and a clear top bit ends the number: 0x90
    // 0x01 gives 0x10 + (1 << 7) = 144. Ten bytes without an end are refused.
    for (int i = 0; i < uleb128_max_bytes; ++i) {
        uint8_t byte = 0;
        const klcrash_error_t status = klcrash_async_task_read_u8(task, *address, 0, &byte);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
        ++*address;
        if (7 * i < 64) {
            *length |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        }
        if ((byte & 0x80) == 0) {
            return KLCRASH_ESUCCESS;
        }
    }
    return KLCRASH_ENOTSUP;
}

// Maps the expression's bytes for the length of one evaluation. The initial values are what the
// expression's stack starts with: none for a CFA expression, the CFA itself for a register rule.
template <typename T, typename S>
klcrash_error_t eval_expression(klcrash_async_task_t task, const klcrash_async_thread_state* state,
                                const klcrash_async_byteorder* byteorder, uint64_t address, uint64_t length,
                                const T* initial, uint32_t initial_count, T* result) {
    // A range that wraps past the top of the address space is refused before it is mapped.
    if (address + length < address) {
        return KLCRASH_EINVAL;
    }
    klcrash_async_mobject object{};
    klcrash_error_t status = klcrash_async_mobject_init(&object, task, address, length, true);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    status = klcrash_async_dwarf_expression_eval<T, S>(&object, task, state, byteorder, address, 0, length,
                                                       initial, initial_count, result);
    // Freed before the status is looked at, so a failed evaluation releases the mapping too.
    klcrash_async_mobject_free(&object);
    return status;
}

// Looks up a register by its DWARF number. The caller chooses the error for a number with no
// mapping, while a mapped register that has no value in this state gives KLCRASH_ENOTFOUND.
klcrash_error_t current_value(const klcrash_async_thread_state* state, uint64_t dwarf,
                              klcrash_error_t unmapped, uint64_t* value) {
    uint32_t reg = 0;
    if (!klcrash_async_thread_state_map_dwarf_to_reg(state, dwarf, &reg)) {
        return unmapped;
    }
    if (!klcrash_async_thread_state_has_reg(state, reg)) {
        return KLCRASH_ENOTFOUND;
    }
    *value = klcrash_async_thread_state_get_reg(state, reg);
    return KLCRASH_ESUCCESS;
}

}  // namespace

template <typename T, typename S>
klcrash_error_t dwarf_cfa_row_apply(klcrash_async_task_t task, klcrash_async_read_cache* stack,
                                    const dwarf_cfa_row<T, S>& row,
                                    const klcrash_async_thread_state* thread_state,
                                    const klcrash_async_byteorder* byteorder,
                                    klcrash_async_thread_state* new_thread_state) {
    // Registers without a rule keep the value copied here, unless they are volatile: a call may
    // overwrite those, so the callee's values say nothing about the caller's.
    klcrash_async_thread_state_copy(new_thread_state, thread_state);
    klcrash_async_thread_state_clear_volatile_regs(new_thread_state);
    // The new pc will be a return address, which points past the call and not at the instruction
    // being executed.
    new_thread_state->pc_is_exact = false;

    const dwarf_cfa_rule<T, S>& cfa_rule = row.cfa;
    T cfa = 0;
    klcrash_error_t status = KLCRASH_ESUCCESS;
    if (cfa_rule.type == KLCRASH_DWARF_CFA_RULE_REGISTER ||
        cfa_rule.type == KLCRASH_DWARF_CFA_RULE_REGISTER_SIGNED) {
        uint64_t base = 0;
        if ((status = current_value(thread_state, cfa_rule.reg, KLCRASH_ENOTSUP, &base)) !=
            KLCRASH_ESUCCESS) {
            return status;
        }
        // One sum serves both the signed and unsigned rule, since narrowing to T gives the same
        // bits for either. A base of 0x7000 and an offset of 16 make the CFA 0x7010.
        cfa = static_cast<T>(base + cfa_rule.offset);
    } else if (cfa_rule.type == KLCRASH_DWARF_CFA_RULE_EXPRESSION) {
        status = eval_expression<T, S>(task, thread_state, byteorder, cfa_rule.expression_address,
                                       cfa_rule.expression_length, nullptr, 0, &cfa);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
    } else {
        return KLCRASH_EINVAL;
    }
    // Set ahead of the loop so that a rule for the stack pointer itself can still replace it.
    klcrash_async_thread_state_set_reg(new_thread_state, KLCRASH_ASYNC_REG_SP, cfa);

    for (uint32_t i = 0; i < row.count; ++i) {
        const uint32_t dwarf = row.registers[i].regnum;
        const klcrash_dwarf_cfa_reg_rule_t rule = row.registers[i].rule;
        const T rule_value = row.registers[i].value;
        uint32_t target = 0;
        // A number with no mapping is accepted only for the return-address column, whose value
        // then goes straight to the pc.
        if (!klcrash_async_thread_state_map_dwarf_to_reg(thread_state, dwarf, &target)) {
            if (dwarf != row.return_address_register) {
                return KLCRASH_EINVAL;
            }
            target = KLCRASH_ASYNC_REG_PC;
        }
        // Negative offsets are stored wrapped to T, and this addition wraps them back: a CFA of
        // 0x7010 and a stored -8 give 0x7008.
        const T cfa_plus = static_cast<T>(cfa + rule_value);
        T value = 0;
        uint64_t wide = 0;
        switch (rule) {
            case KLCRASH_DWARF_CFA_REG_RULE_OFFSET:
                status = read_word(task, stack, byteorder, cfa_plus, &value);
                break;
            case KLCRASH_DWARF_CFA_REG_RULE_VAL_OFFSET:
                value = cfa_plus;
                break;
            case KLCRASH_DWARF_CFA_REG_RULE_REGISTER:
                // Read from the old state, so the result does not depend on whether the loop has
                // already replaced the source register.
                status = current_value(thread_state, rule_value, KLCRASH_EINVAL, &wide);
                value = static_cast<T>(wide);
                break;
            case KLCRASH_DWARF_CFA_REG_RULE_EXPRESSION:
            case KLCRASH_DWARF_CFA_REG_RULE_VAL_EXPRESSION: {
                // The rule's value is the address of the block's length, not of its first
                // operation, so the length is decoded here before the expression can be evaluated.
                uint64_t address = rule_value, length = 0;
                status = read_block_length(task, &address, &length);
                if (status == KLCRASH_ESUCCESS) {
                    status = eval_expression<T, S>(task, thread_state, byteorder, address, length, &cfa, 1,
                                                   &value);
                }
                // Here the two kinds part: an expression rule yields the address where the
                // register was saved and needs one more load, while a value expression yields the
                // register's value itself.
                if (status == KLCRASH_ESUCCESS && rule == KLCRASH_DWARF_CFA_REG_RULE_EXPRESSION) {
                    status = read_word(task, stack, byteorder, value, &value);
                }
                break;
            }
            case KLCRASH_DWARF_CFA_REG_RULE_SAME_VALUE:
                // Taken from the old state because the new one may have lost this register when
                // the volatile ones were cleared.
                if (!klcrash_async_thread_state_has_reg(thread_state, target)) {
                    return KLCRASH_ENOTFOUND;
                }
                value = static_cast<T>(klcrash_async_thread_state_get_reg(thread_state, target));
                break;
        }
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
        klcrash_async_thread_state_set_reg(new_thread_state, target, value);
        // When the return-address column is an ordinary register, such as lr on ARM64, its
        // recovered value also becomes the caller's pc.
        if (dwarf == row.return_address_register && target != KLCRASH_ASYNC_REG_PC) {
            klcrash_async_thread_state_set_reg(new_thread_state, KLCRASH_ASYNC_REG_PC, value);
        }
    }

    // Depends on the copied pc having been dropped with the volatile registers; one left over
    // would pass for a recovered pc.
    if (!klcrash_async_thread_state_has_reg(new_thread_state, KLCRASH_ASYNC_REG_PC)) {
        // A leaf keeps its return address in the return-address register (ARM64: lr). Where that
        // column is the PC itself (x86-64), no rule for it means the frame has no caller: taking
        // the current PC would repeat the frame forever.
        uint32_t return_register = 0;
        uint64_t return_address = 0;
        if (!klcrash_async_thread_state_map_dwarf_to_reg(thread_state, row.return_address_register,
                                                         &return_register) ||
            return_register == KLCRASH_ASYNC_REG_PC ||
            current_value(thread_state, row.return_address_register, KLCRASH_EINVAL, &return_address) !=
                KLCRASH_ESUCCESS) {
            return KLCRASH_EINVAL;
        }
        klcrash_async_thread_state_set_reg(new_thread_state, KLCRASH_ASYNC_REG_PC, return_address);
    }
    return KLCRASH_ESUCCESS;
}

// The template's body is in this source file, so the 32-bit and 64-bit forms that other sources
// link against are instantiated here.
template klcrash_error_t dwarf_cfa_row_apply(klcrash_async_task_t, klcrash_async_read_cache*,
                                             const dwarf_cfa_row<uint32_t, int32_t>&,
                                             const klcrash_async_thread_state*,
                                             const klcrash_async_byteorder*, klcrash_async_thread_state*);
template klcrash_error_t dwarf_cfa_row_apply(klcrash_async_task_t, klcrash_async_read_cache*,
                                             const dwarf_cfa_row<uint64_t, int64_t>&,
                                             const klcrash_async_thread_state*,
                                             const klcrash_async_byteorder*, klcrash_async_thread_state*);

}  // namespace klcrash::async
