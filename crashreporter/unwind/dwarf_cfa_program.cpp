/*
 * Runs a DWARF call-frame program and leaves in the state the rules that hold at a given pc. The
 * evaluator snapshots the register rules, opens a stream over the instructions and feeds opcodes
 * to the step functions until the stream ends or the location passes the pc. The snapshot is what
 * restore opcodes go back to, so a CIE's initial instructions must be run on the state before
 * those of the FDE. A failure ends the run at once and leaves the changes made so far in place.
 */
#include "crashreporter/unwind/dwarf_cfa_program.h"

#include "crashreporter/image/mach_cpu.h"

namespace klcrash::async {
namespace cfa {

template <typename T, typename S>
klcrash_error_t cfa_program<T, S>::step(uint8_t opcode) {
    // The top two bits pick one of three compact opcodes and the low six carry its operand. The
    // byte 0x90 followed by a factor of 1 means an offset rule for register 16; with a data
    // alignment of -8 it is saved at CFA - 8.
    const uint8_t operand = opcode & 0x3F;
    switch (opcode & 0xC0) {
        case cfa_advance_loc:
            // Advances are counted in code alignment units: an operand of 4 with a factor of 4
            // moves the location by 16 bytes.
            location += static_cast<T>(operand * cie->code_alignment_factor);
            return KLCRASH_ESUCCESS;
        case cfa_offset: {
            uint64_t factor = 0;
            const klcrash_error_t status = uleb(&factor);
            return status != KLCRASH_ESUCCESS ? status
                                              : set_factored(operand, KLCRASH_DWARF_CFA_REG_RULE_OFFSET,
                                                             static_cast<int64_t>(factor));
        }
        case cfa_restore:
            return restore(operand);
        // Top bits of 00 mean the whole byte is the opcode.
        default:
            return step_extended(opcode);
    }
}

// Handles opcodes whose operands, if any, follow in the stream. Operands must be consumed in full
// and in order, or the next operand byte would be taken for an opcode. The bare tests of status
// rely on success being zero, and || stops at the first operand that fails.
template <typename T, typename S>
klcrash_error_t cfa_program<T, S>::step_extended(uint8_t opcode) {
    klcrash_error_t status = KLCRASH_ESUCCESS;
    uint32_t reg = 0;
    uint64_t unsigned_value = 0;
    int64_t signed_value = 0;
    uint64_t block = 0, body = 0, body_length = 0;
    switch (opcode) {
        case cfa_nop:
            return KLCRASH_ESUCCESS;
        case cfa_set_loc: {
            // With segments in use, the operand would not be a plain address.
            if (cie->segment_size != 0) {
                return KLCRASH_ENOTSUP;
            }
            uint64_t target = 0;
            // Without a pointer reader from the caller, a local one is used; the encoding is 0 in
            // that case, which means an absolute pointer.
            const gnu_ehptr_reader<T> absolute(stream.byteorder);
            status = (pointers != nullptr ? pointers : &absolute)->read(&stream, pointer_encoding, &target);
            location = static_cast<T>(target);
            return status;
        }
        case cfa_advance_loc1:
            return advance_by_fixed<uint8_t>();
        case cfa_advance_loc2:
            return advance_by_fixed<uint16_t>();
        case cfa_advance_loc4:
            return advance_by_fixed<uint32_t>();
        case cfa_offset_extended:
        case cfa_val_offset:
        case cfa_gnu_negative_offset_extended:
            if ((status = read_reg(&reg)) || (status = uleb(&unsigned_value))) {
                return status;
            }
            // The factor is read as unsigned, and the GNU opcode flips its sign before scaling.
            // With a data alignment of -8, a factor of 2 gives -16 for the ordinary opcodes and
            // +16 for the GNU one.
            signed_value = static_cast<int64_t>(unsigned_value);
            return set_factored(reg,
                                opcode == cfa_val_offset ? KLCRASH_DWARF_CFA_REG_RULE_VAL_OFFSET
                                                         : KLCRASH_DWARF_CFA_REG_RULE_OFFSET,
                                opcode == cfa_gnu_negative_offset_extended ? -signed_value : signed_value);
        case cfa_offset_extended_sf:
        case cfa_val_offset_sf:
            if ((status = read_reg(&reg)) || (status = sleb(&signed_value))) {
                return status;
            }
            return set_factored(reg,
                                opcode == cfa_val_offset_sf ? KLCRASH_DWARF_CFA_REG_RULE_VAL_OFFSET
                                                            : KLCRASH_DWARF_CFA_REG_RULE_OFFSET,
                                signed_value);
        case cfa_restore_extended:
            return (status = read_reg(&reg)) ? status : restore(reg);
        case cfa_undefined:
            // An undefined register is expressed by having no entry in the row, not by a rule of
            // its own.
            if ((status = read_reg(&reg)) == KLCRASH_ESUCCESS) {
                state->remove_register(reg);
            }
            return status;
        case cfa_same_value:
            return (status = read_reg(&reg)) ? status : set(reg, KLCRASH_DWARF_CFA_REG_RULE_SAME_VALUE, 0);
        case cfa_register: {
            uint32_t source = 0;
            if ((status = read_reg(&reg)) || (status = read_reg(&source))) {
                return status;
            }
            // The source register's number is stored as the rule's value; its contents are looked
            // up only when the row is applied.
            return set(reg, KLCRASH_DWARF_CFA_REG_RULE_REGISTER, source);
        }
        case cfa_remember_state:
            // The two errors differ on purpose: a failed push is reported as lack of room, a
            // failed pop as a malformed program.
            return state->push_state() ? KLCRASH_ESUCCESS : KLCRASH_ENOMEM;
        case cfa_restore_state:
            return state->pop_state() ? KLCRASH_ESUCCESS : KLCRASH_EINVAL;
        case cfa_def_cfa:
            if ((status = read_reg(&reg)) || (status = uleb(&unsigned_value))) {
                return status;
            }
            // This offset is already in bytes, whereas the signed form below is scaled: with a
            // data alignment of -8, a factor of -2 also gives 16.
            state->set_cfa_register(reg, static_cast<T>(unsigned_value));
            return KLCRASH_ESUCCESS;
        case cfa_def_cfa_sf:
            if ((status = read_reg(&reg)) || (status = sleb(&signed_value))) {
                return status;
            }
            state->set_cfa_register_signed(reg, static_cast<S>(signed_value * cie->data_alignment_factor));
            return KLCRASH_ESUCCESS;
        case cfa_def_cfa_register:
            // The flags say which half of the CFA rule to replace; the register changes here and
            // the offset stays as it was. The two offset opcodes do the reverse.
            return (status = read_reg(&reg)) ? status : change_cfa(true, reg, false, false, 0);
        case cfa_def_cfa_offset:
            return (status = uleb(&unsigned_value))
                       ? status
                       : change_cfa(false, 0, true, false, static_cast<T>(unsigned_value));
        case cfa_def_cfa_offset_sf:
            if ((status = sleb(&signed_value))) {
                return status;
            }
            return change_cfa(false, 0, true, true,
                              static_cast<T>(signed_value * cie->data_alignment_factor));
        case cfa_def_cfa_expression:
            // The CFA rule has room for a length, so it takes the address of the expression's
            // body. The register expressions below have a single value and keep the address of the
            // length prefix instead.
            if ((status = skip_block(&block, &body, &body_length)) == KLCRASH_ESUCCESS) {
                state->set_cfa_expression(body, body_length);
            }
            return status;
        case cfa_expression:
        case cfa_val_expression:
            if ((status = read_reg(&reg)) || (status = skip_block(&block, &body, &body_length))) {
                return status;
            }
            return set(reg,
                       opcode == cfa_expression ? KLCRASH_DWARF_CFA_REG_RULE_EXPRESSION
                                                : KLCRASH_DWARF_CFA_REG_RULE_VAL_EXPRESSION,
                       static_cast<T>(block));
        case cfa_gnu_args_size:
            // The size is read only to move the stream past it; no rule depends on it.
            return uleb(&unsigned_value);
        case cfa_aarch64_negate_ra_state:
            // Accepted only on ARM64, since the same opcode number has another meaning elsewhere.
            // It has no operand to skip.
            return cpu_type == mach::kCpuTypeArm64 ? KLCRASH_ESUCCESS : KLCRASH_ENOTSUP;
        default:
            // An unknown opcode cannot be skipped, because the length of its operands is unknown
            // too.
            return KLCRASH_ENOTSUP;
    }
}

}  // namespace cfa

template <typename T, typename S>
klcrash_error_t dwarf_cfa_state<T, S>::eval_program(const klcrash_async_mobject* object, T pc, T initial_pc,
                                                    const klcrash_async_dwarf_cie_info* cie,
                                                    const gnu_ehptr_reader<T>* pointers,
                                                    const klcrash_async_byteorder* byteorder,
                                                    int32_t cpu_type, uint64_t address, uint64_t offset,
                                                    uint64_t length) {
    // Taken before the first opcode runs, so it holds the rules the state had on entry.
    dwarf_cfa_state initial_rules;
    if (!copy_registers_to(&initial_rules)) {
        return KLCRASH_ENOMEM;
    }
    // The CIE's encoding counts only if its augmentation supplies one and there is a reader to
    // apply it.
    const uint8_t pointer_encoding =
        cie->has_eh_augmentation && cie->has_pointer_encoding && pointers != nullptr ? cie->pointer_encoding
                                                                                     : 0;
    // Initialized by position, so these values must follow the order of the fields in cfa_program.
    // The stream starts empty and is opened just below.
    cfa::cfa_program<T, S> program{{},       this,      &initial_rules, cie, pointers, pointer_encoding,
                                   cpu_type, initial_pc};
    if (offset > INT64_MAX ||
        klcrash_async_dwarf_opstream_init(&program.stream, object, byteorder, address,
                                          static_cast<int64_t>(offset), length) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    while (!klcrash_async_dwarf_opstream_at_end(&program.stream)) {
        // A location equal to the pc still belongs to its row, so only a greater one stops the
        // run. Starting at 0x1000 with pc 0x1003, advances of 1 and then 4 reach 0x1001 and
        // 0x1005, and the rules after the second are not applied. A pc of 0 turns the test off and
        // runs the program to its end.
        if (pc != 0 && program.location > pc) {
            return KLCRASH_ESUCCESS;
        }
        uint8_t opcode = 0;
        klcrash_async_dwarf_opstream_read_u8(&program.stream, &opcode);
        const klcrash_error_t status = program.step(opcode);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
    }
    return KLCRASH_ESUCCESS;
}

// Instantiated for both pointer widths here, where the body is visible.
template klcrash_error_t dwarf_cfa_state<uint32_t, int32_t>::eval_program(
    const klcrash_async_mobject*, uint32_t, uint32_t, const klcrash_async_dwarf_cie_info*,
    const gnu_ehptr_reader<uint32_t>*, const klcrash_async_byteorder*, int32_t, uint64_t, uint64_t, uint64_t);
template klcrash_error_t dwarf_cfa_state<uint64_t, int64_t>::eval_program(
    const klcrash_async_mobject*, uint64_t, uint64_t, const klcrash_async_dwarf_cie_info*,
    const gnu_ehptr_reader<uint64_t>*, const klcrash_async_byteorder*, int32_t, uint64_t, uint64_t, uint64_t);

}  // namespace klcrash::async
