#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/unwind/dwarf_cfa_state.h"
#include "crashreporter/unwind/dwarf_stream.h"
#include "crashreporter/unwind/eh_pointer.h"

namespace klcrash::async {
namespace {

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

// One program run: the stream, the state and what the instructions are measured against.
template <typename T, typename S>
struct cfa_program {
    klcrash_async_dwarf_opstream stream;
    dwarf_cfa_state<T, S>* state;
    const dwarf_cfa_state<T, S>* initial_rules;
    const klcrash_async_dwarf_cie_info* cie;
    const gnu_ehptr_reader<T>* pointers;
    uint8_t pointer_encoding;
    int32_t cpu_type;
    T location;

    klcrash_error_t uleb(uint64_t* value) {
        return klcrash_async_dwarf_opstream_read_uleb128(&stream, value);
    }
    klcrash_error_t sleb(int64_t* value) { return klcrash_async_dwarf_opstream_read_sleb128(&stream, value); }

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

    klcrash_error_t set(uint32_t reg, klcrash_dwarf_cfa_reg_rule_t rule, T value) {
        return state->set_register(reg, rule, value) ? KLCRASH_ESUCCESS : KLCRASH_ENOMEM;
    }

    klcrash_error_t set_factored(uint32_t reg, klcrash_dwarf_cfa_reg_rule_t rule, int64_t factor) {
        return set(reg, rule, static_cast<T>(factor * cie->data_alignment_factor));
    }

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
        if (*block_address > static_cast<T>(~T{0}) || *body_length > INT64_MAX) {
            return KLCRASH_ENOTSUP;
        }
        return klcrash_async_dwarf_opstream_skip(&stream, static_cast<int64_t>(*body_length))
                   ? KLCRASH_ESUCCESS
                   : KLCRASH_EINVAL;
    }

    klcrash_error_t change_cfa(bool new_register, uint32_t reg, bool new_offset, bool is_signed, T offset) {
        const dwarf_cfa_rule<T, S> current = state->get_cfa_rule();
        if (current.type != KLCRASH_DWARF_CFA_RULE_REGISTER &&
            current.type != KLCRASH_DWARF_CFA_RULE_REGISTER_SIGNED) {
            return KLCRASH_EINVAL;
        }
        const uint32_t target = new_register ? reg : current.reg;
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

    klcrash_error_t step(uint8_t opcode);
    klcrash_error_t step_extended(uint8_t opcode);
};

template <typename T, typename S>
klcrash_error_t cfa_program<T, S>::step(uint8_t opcode) {
    const uint8_t operand = opcode & 0x3F;
    switch (opcode & 0xC0) {
        case cfa_advance_loc:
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
        default:
            return step_extended(opcode);
    }
}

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
            if (cie->segment_size != 0) {
                return KLCRASH_ENOTSUP;
            }
            uint64_t target = 0;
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
            return set(reg, KLCRASH_DWARF_CFA_REG_RULE_REGISTER, source);
        }
        case cfa_remember_state:
            return state->push_state() ? KLCRASH_ESUCCESS : KLCRASH_ENOMEM;
        case cfa_restore_state:
            return state->pop_state() ? KLCRASH_ESUCCESS : KLCRASH_EINVAL;
        case cfa_def_cfa:
            if ((status = read_reg(&reg)) || (status = uleb(&unsigned_value))) {
                return status;
            }
            state->set_cfa_register(reg, static_cast<T>(unsigned_value));
            return KLCRASH_ESUCCESS;
        case cfa_def_cfa_sf:
            if ((status = read_reg(&reg)) || (status = sleb(&signed_value))) {
                return status;
            }
            state->set_cfa_register_signed(reg, static_cast<S>(signed_value * cie->data_alignment_factor));
            return KLCRASH_ESUCCESS;
        case cfa_def_cfa_register:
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
            return uleb(&unsigned_value);
        case cfa_aarch64_negate_ra_state:
            return cpu_type == mach::kCpuTypeArm64 ? KLCRASH_ESUCCESS : KLCRASH_ENOTSUP;
        default:
            return KLCRASH_ENOTSUP;
    }
}

}  // namespace

template <typename T, typename S>
klcrash_error_t dwarf_cfa_state<T, S>::eval_program(const klcrash_async_mobject* object, T pc, T initial_pc,
                                                    const klcrash_async_dwarf_cie_info* cie,
                                                    const gnu_ehptr_reader<T>* pointers,
                                                    const klcrash_async_byteorder* byteorder,
                                                    int32_t cpu_type, uint64_t address, uint64_t offset,
                                                    uint64_t length) {
    dwarf_cfa_state initial_rules;
    if (!copy_registers_to(&initial_rules)) {
        return KLCRASH_ENOMEM;
    }
    const uint8_t pointer_encoding =
        cie->has_eh_augmentation && cie->has_pointer_encoding && pointers != nullptr ? cie->pointer_encoding
                                                                                     : 0;
    cfa_program<T, S> program{{},       this,      &initial_rules, cie, pointers, pointer_encoding,
                              cpu_type, initial_pc};
    if (offset > INT64_MAX ||
        klcrash_async_dwarf_opstream_init(&program.stream, object, byteorder, address,
                                          static_cast<int64_t>(offset), length) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    while (!klcrash_async_dwarf_opstream_at_end(&program.stream)) {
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

template klcrash_error_t dwarf_cfa_state<uint32_t, int32_t>::eval_program(
    const klcrash_async_mobject*, uint32_t, uint32_t, const klcrash_async_dwarf_cie_info*,
    const gnu_ehptr_reader<uint32_t>*, const klcrash_async_byteorder*, int32_t, uint64_t, uint64_t, uint64_t);
template klcrash_error_t dwarf_cfa_state<uint64_t, int64_t>::eval_program(
    const klcrash_async_mobject*, uint64_t, uint64_t, const klcrash_async_dwarf_cie_info*,
    const gnu_ehptr_reader<uint64_t>*, const klcrash_async_byteorder*, int32_t, uint64_t, uint64_t, uint64_t);

}  // namespace klcrash::async
