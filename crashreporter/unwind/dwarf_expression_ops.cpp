/*
 * Implements the operations that decode an operand, touch a register, move the stream or combine
 * stack values. Constants and registers end in push, which enforces the stack limit, while
 * arithmetic replaces its inputs in place and so cannot overflow the stack. Inline operands are
 * consumed from the shared stream, which leaves it at the next opcode after a success. Values are
 * held unsigned, and are viewed as S only where the sign matters.
 */
#include "crashreporter/unwind/dwarf_expression_machine.h"

// The expression machine's operations on constants, registers, branches and arithmetic.

namespace klcrash::async::expression {

// The opcode must lie between op_const1u and op_const8s, since its distance from the first gives
// both width and sign. For 0x0D the distance is 5: 5 / 2 = 2 selects 1 << 2 = 4 bytes, and the odd
// distance means signed.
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
        // The cast through int8_t extends the sign to 64 bits before push narrows to T, so 0xFE
        // becomes -2 when signed and stays 254 otherwise.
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
        // All 64 bits are filled here, so signed and unsigned forms have the same bit pattern.
        status = klcrash_async_dwarf_opstream_read_u64(&stream, &value);
    }
    return status != KLCRASH_ESUCCESS ? status : push(static_cast<T>(value));
}

template <typename T, typename S>
klcrash_error_t expression_machine<T, S>::push_register(uint64_t dwarf) {
    uint32_t reg = 0;
    // A number with no mapping is unsupported, whereas a mapped register without a saved value is
    // reported as not found.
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
    // The offset is added modulo 2^64, so -8 correctly subtracts 8 from the register before the
    // sum is narrowed to T.
    return push(static_cast<T>(klcrash_async_thread_state_get_reg(thread_state, reg) +
                               static_cast<uint64_t>(offset)));
}

template <typename T, typename S>
klcrash_error_t expression_machine<T, S>::jump(bool taken) {
    // The operand is read even when the branch is not taken, otherwise its two bytes would be run
    // as opcodes.
    uint16_t raw = 0;
    if (klcrash_async_dwarf_opstream_read_u16(&stream, &raw) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    // The distance is signed and counts from the byte after the operand, so 0xFFFD (-3) leads back
    // to the branch opcode itself. Landing exactly on the end of the stream is allowed.
    if (taken && !klcrash_async_dwarf_opstream_skip(&stream, static_cast<int16_t>(raw))) {
        return KLCRASH_EINVAL;
    }
    return KLCRASH_ESUCCESS;
}

template <typename T, typename S>
klcrash_error_t expression_machine<T, S>::arithmetic(uint8_t opcode) {
    // op_plus_uconst counts as unary because its second operand comes from the stream, not the
    // stack.
    const bool unary = opcode == op_abs || opcode == op_neg || opcode == op_not || opcode == op_plus_uconst;
    if (depth < (unary ? 1u : 2u)) {
        return KLCRASH_EINTERNAL;
    }
    if (unary) {
        T& value = top();
        if (opcode == op_plus_uconst) {
            uint64_t addend = 0;
            const klcrash_error_t status = klcrash_async_dwarf_opstream_read_uleb128(&stream, &addend);
            // A failed read leaves addend at 0, so the stack value is unchanged when the error is
            // returned.
            value = static_cast<T>(value + addend);
            return status;
        }
        const S signed_value = static_cast<S>(value);
        // Negating in unsigned T avoids signed overflow: the most negative value has no positive
        // counterpart and stays as it is.
        value = opcode == op_abs   ? static_cast<T>(signed_value < 0 ? T{0} - value : value)
                : opcode == op_neg ? static_cast<T>(T{0} - value)
                                   : static_cast<T>(~value);
        return KLCRASH_ESUCCESS;
    }
    const T right = top();
    const T left = top(1);
    const S sleft = static_cast<S>(left), sright = static_cast<S>(right);
    // Keeps the count below the width of T, as C++ leaves larger shifts undefined. With a 32-bit
    // T, a count of 33 shifts by 1.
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
            // The remainder is unsigned, unlike the signed division above.
            result = left % right;
            break;
        default: {
            // eq, ge, gt, le, lt, ne
            const bool outcomes[] = {sleft == sright, sleft >= sright, sleft > sright,
                                     sleft <= sright, sleft < sright,  sleft != sright};
            // The table follows opcode order, and its comparisons are signed: 0x2D - 0x29 = 4
            // selects less-than.
            result = outcomes[opcode - op_eq] ? 1 : 0;
            break;
        }
    }
    // Two inputs become one result, written over the slot that held left.
    --depth;
    top() = result;
    return KLCRASH_ESUCCESS;
}

template struct expression_machine<uint32_t, int32_t>;
template struct expression_machine<uint64_t, int64_t>;

}  // namespace klcrash::async::expression
