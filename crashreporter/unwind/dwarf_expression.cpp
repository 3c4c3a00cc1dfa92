#include "crashreporter/unwind/dwarf_expression.h"

#include "crashreporter/unwind/dwarf_stream.h"

namespace klcrash::async {
namespace {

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
    uint32_t depth;

    klcrash_error_t push(T value) {
        if (depth == dwarf_expression_stack_size) {
            return KLCRASH_EINTERNAL;
        }
        stack[depth++] = value;
        return KLCRASH_ESUCCESS;
    }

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
        return status != KLCRASH_ESUCCESS ? status : push(static_cast<T>(value));
    }

    klcrash_error_t push_constant(uint8_t opcode);
    klcrash_error_t push_register(uint64_t dwarf);
    klcrash_error_t jump(bool taken);
    klcrash_error_t arithmetic(uint8_t opcode);
    klcrash_error_t step(uint8_t opcode);
};

template <typename T, typename S>
klcrash_error_t expression_machine<T, S>::push_constant(uint8_t opcode) {
    // const1u/s .. const8u/s: pairs of one width, unsigned then signed.
    const uint8_t size = static_cast<uint8_t>(1u << ((opcode - op_const1u) / 2));
    const bool is_signed = ((opcode - op_const1u) & 1) != 0;
    uint64_t value = 0;
    klcrash_error_t status = KLCRASH_ESUCCESS;
    if (size == 1) {
        uint8_t raw = 0;
        status = klcrash_async_dwarf_opstream_read_u8(&stream, &raw);
        value = is_signed ? static_cast<uint64_t>(static_cast<int8_t>(raw)) : raw;
    } else if (size == 2) {
        uint16_t raw = 0;
        status = klcrash_async_dwarf_opstream_read_u16(&stream, &raw);
        value = is_signed ? static_cast<uint64_t>(static_cast<int16_t>(raw)) : raw;
    } else if (size == 4) {
        uint32_t raw = 0;
        status = klcrash_async_dwarf_opstream_read_u32(&stream, &raw);
        value = is_signed ? static_cast<uint64_t>(static_cast<int32_t>(raw)) : raw;
    } else {
        status = klcrash_async_dwarf_opstream_read_u64(&stream, &value);
    }
    return status != KLCRASH_ESUCCESS ? status : push(static_cast<T>(value));
}

template <typename T, typename S>
klcrash_error_t expression_machine<T, S>::push_register(uint64_t dwarf) {
    uint32_t reg = 0;
    if (!klcrash_async_thread_state_map_dwarf_to_reg(thread_state, dwarf, &reg)) {
        return KLCRASH_ENOTSUP;
    }
    if (!klcrash_async_thread_state_has_reg(thread_state, reg)) {
        return KLCRASH_ENOTFOUND;
    }
    int64_t offset = 0;
    const klcrash_error_t status = klcrash_async_dwarf_opstream_read_sleb128(&stream, &offset);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    return push(static_cast<T>(klcrash_async_thread_state_get_reg(thread_state, reg) +
                               static_cast<uint64_t>(offset)));
}

template <typename T, typename S>
klcrash_error_t expression_machine<T, S>::jump(bool taken) {
    uint16_t raw = 0;
    if (klcrash_async_dwarf_opstream_read_u16(&stream, &raw) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    if (taken && !klcrash_async_dwarf_opstream_skip(&stream, static_cast<int16_t>(raw))) {
        return KLCRASH_EINVAL;
    }
    return KLCRASH_ESUCCESS;
}

template <typename T, typename S>
klcrash_error_t expression_machine<T, S>::arithmetic(uint8_t opcode) {
    const bool unary = opcode == op_abs || opcode == op_neg || opcode == op_not || opcode == op_plus_uconst;
    if (depth < (unary ? 1u : 2u)) {
        return KLCRASH_EINTERNAL;
    }
    if (unary) {
        T& value = top();
        if (opcode == op_plus_uconst) {
            uint64_t addend = 0;
            const klcrash_error_t status = klcrash_async_dwarf_opstream_read_uleb128(&stream, &addend);
            value = static_cast<T>(value + addend);
            return status;
        }
        const S signed_value = static_cast<S>(value);
        value = opcode == op_abs   ? static_cast<T>(signed_value < 0 ? T{0} - value : value)
                : opcode == op_neg ? static_cast<T>(T{0} - value)
                                   : static_cast<T>(~value);
        return KLCRASH_ESUCCESS;
    }
    const T right = top();
    const T left = top(1);
    const S sleft = static_cast<S>(left), sright = static_cast<S>(right);
    const unsigned shift = static_cast<unsigned>(right & 0x3F) % (sizeof(T) * 8);
    T result = 0;
    switch (opcode) {
        case op_and:
            result = left & right;
            break;
        case op_or:
            result = left | right;
            break;
        case op_xor:
            result = left ^ right;
            break;
        case op_minus:
            result = static_cast<T>(left - right);
            break;
        case op_plus:
            result = static_cast<T>(left + right);
            break;
        case op_mul:
            result = static_cast<T>(left * right);
            break;
        case op_shl:
            result = static_cast<T>(left << shift);
            break;
        case op_shr:
            result = static_cast<T>(left >> shift);
            break;
        case op_shra:
            result = static_cast<T>(sleft >> shift);
            break;
        case op_div:
            if (right == 0) {
                return KLCRASH_EINVAL;
            }
            // -1 is a negation, which also covers the one quotient that would overflow.
            result = sright == -1 ? static_cast<T>(T{0} - left) : static_cast<T>(sleft / sright);
            break;
        case op_mod:
            if (right == 0) {
                return KLCRASH_EINVAL;
            }
            result = left % right;
            break;
        default: {
            // eq, ge, gt, le, lt, ne
            const bool outcomes[] = {sleft == sright, sleft >= sright, sleft > sright,
                                     sleft <= sright, sleft < sright,  sleft != sright};
            result = outcomes[opcode - op_eq] ? 1 : 0;
            break;
        }
    }
    --depth;
    top() = result;
    return KLCRASH_ESUCCESS;
}

template <typename T, typename S>
klcrash_error_t expression_machine<T, S>::step(uint8_t opcode) {
    if (opcode >= op_lit0 && opcode <= op_lit31) {
        return push(opcode - op_lit0);
    }
    if (opcode >= op_breg0 && opcode <= op_breg31) {
        return push_register(opcode - op_breg0);
    }
    if (opcode >= op_const1u && opcode <= op_const8s) {
        return push_constant(opcode);
    }
    if ((opcode >= op_abs && opcode <= op_xor) || (opcode >= op_eq && opcode <= op_ne)) {
        return arithmetic(opcode);
    }
    klcrash_error_t status = KLCRASH_ESUCCESS;
    uint64_t unsigned_value = 0;
    int64_t signed_value = 0;
    uint8_t byte = 0;
    switch (opcode) {
        case op_deref:
            if (depth < 1) {
                return KLCRASH_EINTERNAL;
            }
            return push_memory(stack[--depth], sizeof(T));
        case op_constu:
            return (status = klcrash_async_dwarf_opstream_read_uleb128(&stream, &unsigned_value))
                       ? status
                       : push(static_cast<T>(unsigned_value));
        case op_consts:
            return (status = klcrash_async_dwarf_opstream_read_sleb128(&stream, &signed_value))
                       ? status
                       : push(static_cast<T>(signed_value));
        case op_dup:
            return depth < 1 ? KLCRASH_EINVAL : push(top());
        case op_drop:
            return depth < 1 ? KLCRASH_EINVAL : (--depth, KLCRASH_ESUCCESS);
        case op_over:
            return depth < 2 ? KLCRASH_EINVAL : push(top(1));
        case op_pick:
            if ((status = klcrash_async_dwarf_opstream_read_u8(&stream, &byte))) {
                return status;
            }
            return byte >= depth ? KLCRASH_EINVAL : push(top(byte));
        case op_swap:
            if (depth < 2) {
                return KLCRASH_EINVAL;
            }
            {
                const T former_top = top();
                top() = top(1);
                top(1) = former_top;
            }
            return KLCRASH_ESUCCESS;
        case op_rot:
            if (depth < 3) {
                return KLCRASH_EINVAL;
            }
            {
                // The top moves to the third entry; the second and third move up.
                const T former_top = top();
                top() = top(1);
                top(1) = top(2);
                top(2) = former_top;
            }
            return KLCRASH_ESUCCESS;
        case op_xderef:
            if (depth < 2) {
                return KLCRASH_EINVAL;
            }
            depth -= 2;
            return push_memory(stack[depth + 1], sizeof(T));
        case op_bra:
            if (depth < 1) {
                return KLCRASH_EINTERNAL;
            }
            return jump(stack[--depth] != 0);
        case op_skip:
            return jump(true);
        case op_bregx:
            return (status = klcrash_async_dwarf_opstream_read_uleb128(&stream, &unsigned_value))
                       ? status
                       : push_register(unsigned_value);
        case op_deref_size:
        case op_xderef_size: {
            if ((status = klcrash_async_dwarf_opstream_read_u8(&stream, &byte))) {
                return status;
            }
            if (byte > 8) {
                return KLCRASH_EINVAL;
            }
            const uint32_t needed = opcode == op_xderef_size ? 2 : 1;
            if (depth < needed) {
                return opcode == op_xderef_size ? KLCRASH_EINVAL : KLCRASH_EINTERNAL;
            }
            const T address = stack[depth - 1];
            depth -= needed;
            return push_memory(address, byte);
        }
        case op_nop:
            return KLCRASH_ESUCCESS;
        default:
            return KLCRASH_ENOTSUP;
    }
}

}  // namespace

template <typename T, typename S>
klcrash_error_t klcrash_async_dwarf_expression_eval(const klcrash_async_mobject* object,
                                                    klcrash_async_task_t task,
                                                    const klcrash_async_thread_state* thread_state,
                                                    const klcrash_async_byteorder* byteorder,
                                                    uint64_t address, uint64_t offset, uint64_t length,
                                                    const T* initial_values, uint32_t initial_count,
                                                    T* result) {
    expression_machine<T, S> machine;
    machine.task = task;
    machine.thread_state = thread_state;
    machine.depth = 0;
    if (offset > INT64_MAX) {
        return KLCRASH_EINVAL;
    }
    klcrash_error_t status = klcrash_async_dwarf_opstream_init(&machine.stream, object, byteorder, address,
                                                               static_cast<int64_t>(offset), length);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    for (uint32_t i = 0; i < initial_count; ++i) {
        if ((status = machine.push(initial_values[i])) != KLCRASH_ESUCCESS) {
            return status;
        }
    }
    while (!klcrash_async_dwarf_opstream_at_end(&machine.stream)) {
        uint8_t opcode = 0;
        klcrash_async_dwarf_opstream_read_u8(&machine.stream, &opcode);
        if (opcode < op_first || opcode > op_last) {
            return KLCRASH_ENOTSUP;
        }
        if ((status = machine.step(opcode)) != KLCRASH_ESUCCESS) {
            return status;
        }
    }
    if (machine.depth == 0) {
        return KLCRASH_EINVAL;
    }
    *result = machine.top();
    return KLCRASH_ESUCCESS;
}

template klcrash_error_t klcrash_async_dwarf_expression_eval<uint32_t, int32_t>(
    const klcrash_async_mobject*, klcrash_async_task_t, const klcrash_async_thread_state*,
    const klcrash_async_byteorder*, uint64_t, uint64_t, uint64_t, const uint32_t*, uint32_t, uint32_t*);
template klcrash_error_t klcrash_async_dwarf_expression_eval<uint64_t, int64_t>(
    const klcrash_async_mobject*, klcrash_async_task_t, const klcrash_async_thread_state*,
    const klcrash_async_byteorder*, uint64_t, uint64_t, uint64_t, const uint64_t*, uint32_t, uint64_t*);

}  // namespace klcrash::async
