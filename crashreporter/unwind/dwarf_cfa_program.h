/*
 * Decodes operands from the instruction stream and turns them into changes to the rule state. The
 * small helpers return a status that the step functions pass straight up, so the first failure
 * ends the run. Scaling by the CIE's alignment factors, the limits on operand sizes and the
 * mapping of a refused rule to an error are kept here, so that the opcode cases stay short.
 */
#pragma once

#include "crashreporter/unwind/dwarf_cfa_state.h"
#include "crashreporter/unwind/dwarf_stream.h"
#include "crashreporter/unwind/eh_pointer.h"

// One run of a CFA program: the call-frame opcodes, the stream and state the run works on, and
// the operand and rule helpers its opcodes share. Internal to dwarf_cfa_state::eval_program.

namespace klcrash::async::cfa {

// The first three values fill only the top two bits and leave six for an operand. The rest have
// those bits clear and are compared as whole bytes.
enum : uint8_t {
    cfa_advance_loc = 0x40,
    cfa_offset = 0x80,
    cfa_restore = 0xC0,
    cfa_nop = 0x00,
    cfa_set_loc = 0x01,
    cfa_advance_loc1 = 0x02,
    cfa_advance_loc2 = 0x03,
    cfa_advance_loc4 = 0x04,
    cfa_offset_extended = 0x05,
    cfa_restore_extended = 0x06,
    cfa_undefined = 0x07,
    cfa_same_value = 0x08,
    cfa_register = 0x09,
    cfa_remember_state = 0x0A,
    cfa_restore_state = 0x0B,
    cfa_def_cfa = 0x0C,
    cfa_def_cfa_register = 0x0D,
    cfa_def_cfa_offset = 0x0E,
    cfa_def_cfa_expression = 0x0F,
    cfa_expression = 0x10,
    cfa_offset_extended_sf = 0x11,
    cfa_def_cfa_sf = 0x12,
    cfa_def_cfa_offset_sf = 0x13,
    cfa_val_offset = 0x14,
    cfa_val_offset_sf = 0x15,
    cfa_val_expression = 0x16,
    // ARM64: the return address's signing state flips; reads strip the signature anyway.
    cfa_aarch64_negate_ra_state = 0x2D,
    cfa_gnu_args_size = 0x2E,
    cfa_gnu_negative_offset_extended = 0x2F,
};

// The fields are filled by position, so their order matters. The pointers are borrowed for a
// single run.
template <typename T, typename S>
struct cfa_program {
    klcrash_async_dwarf_opstream stream;
    dwarf_cfa_state<T, S>* state;
    // Rules as they stood when the run began; only restore reads them.
    const dwarf_cfa_state<T, S>* initial_rules;
    const klcrash_async_dwarf_cie_info* cie;
    // May be null, in which case pointer_encoding is 0.
    const gnu_ehptr_reader<T>* pointers;
    uint8_t pointer_encoding;
    int32_t cpu_type;
    // The code address from which the rules being built apply.
    T location;

    klcrash_error_t uleb(uint64_t* value) {
        return klcrash_async_dwarf_opstream_read_uleb128(&stream, value);
    }
    klcrash_error_t sleb(int64_t* value) { return klcrash_async_dwarf_opstream_read_sleb128(&stream, value); }

    // Refuses numbers above 32 bits instead of cutting them short: 0x100000000 would otherwise
    // turn into register 0.
    klcrash_error_t regnum(uint64_t raw, uint32_t* out) {
        if (raw > UINT32_MAX) {
            return KLCRASH_ENOTSUP;
        }
        *out = static_cast<uint32_t>(raw);
        return KLCRASH_ESUCCESS;
    }

    klcrash_error_t read_reg(uint32_t* out) {
        uint64_t raw = 0;
        const klcrash_error_t status = uleb(&raw);
        return status != KLCRASH_ESUCCESS ? status : regnum(raw, out);
    }

    // A refused rule is reported as lack of memory.
    klcrash_error_t set(uint32_t reg, klcrash_dwarf_cfa_reg_rule_t rule, T value) {
        return state->set_register(reg, rule, value) ? KLCRASH_ESUCCESS : KLCRASH_ENOMEM;
    }

    // A negative product is stored wrapped to T. A factor of 1 with an alignment of -4 becomes
    // 0xFFFFFFFC in 32 bits, and adding that to the CFA later gives CFA - 4.
    klcrash_error_t set_factored(uint32_t reg, klcrash_dwarf_cfa_reg_rule_t rule, int64_t factor) {
        return set(reg, rule, static_cast<T>(factor * cie->data_alignment_factor));
    }

    // If the register had no rule at the start, going back means removing the one it has now, not
    // leaving it in place.
    klcrash_error_t restore(uint32_t reg) {
        klcrash_dwarf_cfa_reg_rule_t rule{};
        T value = 0;
        if (initial_rules->get_register_rule(reg, &rule, &value)) {
            return set(reg, rule, value);
        }
        state->remove_register(reg);
        return KLCRASH_ESUCCESS;
    }

    template <typename Delta>
    klcrash_error_t advance_by_fixed() {
        Delta delta = 0;
        klcrash_error_t status = KLCRASH_ESUCCESS;
        // The width of Delta selects the matching stream read at compile time.
        if constexpr (sizeof(Delta) == 1) {
            status = klcrash_async_dwarf_opstream_read_u8(&stream, &delta);
        } else if constexpr (sizeof(Delta) == 2) {
            status = klcrash_async_dwarf_opstream_read_u16(&stream, &delta);
        } else {
            status = klcrash_async_dwarf_opstream_read_u32(&stream, &delta);
        }
        location += static_cast<T>(delta * cie->code_alignment_factor);
        return status;
    }

    // The address of a block that starts with its ULEB128 length, and the skip past it.
    klcrash_error_t skip_block(uint64_t* block_address, uint64_t* body_address, uint64_t* body_length) {
        *block_address = klcrash_async_dwarf_opstream_position(&stream);
        const klcrash_error_t status = uleb(body_length);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
        *body_address = klcrash_async_dwarf_opstream_position(&stream);
        // The block address is later stored in a rule of width T, so it has to fit, and the length
        // has to survive the cast to a signed skip distance.
        if (*block_address > static_cast<T>(~T{0}) || *body_length > INT64_MAX) {
            return KLCRASH_ENOTSUP;
        }
        return klcrash_async_dwarf_opstream_skip(&stream, static_cast<int64_t>(*body_length))
                   ? KLCRASH_ESUCCESS
                   : KLCRASH_EINVAL;
    }

    // Replaces the register or the offset of the CFA rule and keeps the other half. With register
    // 7 and offset 16 in force, a new register 6 gives register 6 and offset 16. The argument
    // whose flag is false is ignored.
    klcrash_error_t change_cfa(bool new_register, uint32_t reg, bool new_offset, bool is_signed, T offset) {
        const dwarf_cfa_rule<T, S> current = state->get_cfa_rule();
        // Only a register rule has halves to change, so an expression or a rule not yet set is an
        // error.
        if (current.type != KLCRASH_DWARF_CFA_RULE_REGISTER &&
            current.type != KLCRASH_DWARF_CFA_RULE_REGISTER_SIGNED) {
            return KLCRASH_EINVAL;
        }
        const uint32_t target = new_register ? reg : current.reg;
        // The kept offset brings its signedness along, so the rule's type survives a change of
        // register.
        if (!new_offset) {
            offset = current.offset;
            is_signed = current.type == KLCRASH_DWARF_CFA_RULE_REGISTER_SIGNED;
        }
        if (is_signed) {
            state->set_cfa_register_signed(target, static_cast<S>(offset));
        } else {
            state->set_cfa_register(target, offset);
        }
        return KLCRASH_ESUCCESS;
    }

    // The entry point for an opcode already read from the stream; it hands those without a packed
    // operand to step_extended.
    klcrash_error_t step(uint8_t opcode);
    klcrash_error_t step_extended(uint8_t opcode);
};

}  // namespace klcrash::async::cfa
