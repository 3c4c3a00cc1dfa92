#include "crashreporter/unwind/dwarf_expression.h"

#include "crashreporter/unwind/dwarf_expression_machine.h"

namespace klcrash::async {
namespace expression {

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

template klcrash_error_t expression_machine<uint32_t, int32_t>::step(uint8_t);
template klcrash_error_t expression_machine<uint64_t, int64_t>::step(uint8_t);

}  // namespace expression

template <typename T, typename S>
klcrash_error_t klcrash_async_dwarf_expression_eval(const klcrash_async_mobject* object,
                                                    klcrash_async_task_t task,
                                                    const klcrash_async_thread_state* thread_state,
                                                    const klcrash_async_byteorder* byteorder,
                                                    uint64_t address, uint64_t offset, uint64_t length,
                                                    const T* initial_values, uint32_t initial_count,
                                                    T* result) {
    expression::expression_machine<T, S> machine;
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
        if (opcode < expression::op_first || opcode > expression::op_last) {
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
