/*
 * Runs DWARF expressions written out as raw opcodes and compares the status and the value left on
 * top of the stack. The main checks are rows of one table: cases() builds them, and a single test
 * evaluates them against one thread state with rbx and rsp set, and against this process's own
 * memory. Two further tests cover 32-bit arithmetic and the bounds of the object. A row's expected
 * status matters as much as its result, since different failures have different codes.
 */
#include "crashreporter/unwind/dwarf_expression.h"
#include "crashreporter/image/mach_cpu.h"
#include "tests/crashreporter/unwind/dwarf_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using klcrash::async::klcrash_async_dwarf_expression_eval;

// Target of the deref rows, read at run time through its real address. The rows expecting 0x7788
// for two bytes and 0x88 for one assume that the low byte is stored first.
uint64_t memory_word = 0x1122334455667788;

struct Case {
    std::string name;
    DwarfBytes expression;
    // Values on the stack before the first opcode, with the last one on top: {9, 4} followed by
    // minus gives 5.
    std::vector<uint64_t> initial;
    klcrash_error_t status;
    uint64_t result;
};

DwarfBytes repeated(uint8_t first, uint8_t opcode, int count) {
    DwarfBytes bytes{first};
    // After lit0 and count dups the stack has count + 1 entries. 99 dups make 100, the most it
    // holds, so the 100th dup fails.
    for (int i = 0; i < count; ++i) {
        bytes.u8(opcode);
    }
    return bytes;
}

// Pushes the word's address and then runs the given opcode on it. An opcode with an operand, such
// as deref_size, needs it appended by the caller; for xderef the caller puts an address space
// entry in front.
DwarfBytes address_of_memory_word(uint8_t then) {
    DwarfBytes bytes{0x0E};  // const8u
    bytes.u64(reinterpret_cast<uint64_t>(&memory_word)).u8(then);
    return bytes;
}

// Too few entries are reported in two ways, and the rows pin down which: dup, swap, pick and
// xderef give KLCRASH_EINVAL, while plus, neg, bra and deref give KLCRASH_EINTERNAL, as does
// overflow. An expression that ends with an empty stack is KLCRASH_EINVAL.
std::vector<Case> cases() {
    // All 64 bits set, which is how -1 looks in a uint64_t result. It serves to check sign
    // extension: const2s of 0xFFFE is -2, or minus_one - 1.
    const uint64_t minus_one = ~uint64_t{0};
    // Branch offsets count from the byte after the 2-byte operand. In "bra taken" the condition is
    // popped and 2 jumps over the lit1 and plus that follow, leaving 7. Shift counts are cut to
    // six bits, so 65 shifts 1 by 1 and gives 2. The rot rows turn 1 2 3, with 3 on top, into 3 1
    // 2, so 2 ends on top.
    return {
        // Constants of every width and signedness.
        {"lit31", {0x4F}, {}, KLCRASH_ESUCCESS, 31},
        {"const1u", {0x08, 0xFF}, {}, KLCRASH_ESUCCESS, 0xFF},
        {"const1s", {0x09, 0xFF}, {}, KLCRASH_ESUCCESS, minus_one},
        {"const2s", DwarfBytes{0x0B}.u16(0xFFFE), {}, KLCRASH_ESUCCESS, minus_one - 1},
        {"const4u", DwarfBytes{0x0C}.u32(0x80000000), {}, KLCRASH_ESUCCESS, 0x80000000},
        {"const8s", DwarfBytes{0x0F}.u64(minus_one), {}, KLCRASH_ESUCCESS, minus_one},
        {"constu", DwarfBytes{0x10}.uleb(624485), {}, KLCRASH_ESUCCESS, 624485},
        {"consts", DwarfBytes{0x11}.sleb(-123456), {}, KLCRASH_ESUCCESS, static_cast<uint64_t>(-123456)},
        {"const past the end", {0x0C, 0x01, 0x02}, {}, KLCRASH_EINVAL, 0},
        // Stack operations.
        {"dup", {0x35, 0x12, 0x22}, {}, KLCRASH_ESUCCESS, 10},
        {"drop", {0x31, 0x32, 0x13}, {}, KLCRASH_ESUCCESS, 1},
        {"over", {0x31, 0x32, 0x14}, {}, KLCRASH_ESUCCESS, 1},
        {"pick 2", {0x31, 0x32, 0x33, 0x15, 0x02}, {}, KLCRASH_ESUCCESS, 1},
        {"pick beyond the stack", {0x31, 0x15, 0x01}, {}, KLCRASH_EINVAL, 0},
        {"swap", {0x31, 0x32, 0x16}, {}, KLCRASH_ESUCCESS, 1},
        {"rot moves the top to third", {0x31, 0x32, 0x33, 0x17}, {}, KLCRASH_ESUCCESS, 2},
        {"rot then drop twice", {0x31, 0x32, 0x33, 0x17, 0x13, 0x13}, {}, KLCRASH_ESUCCESS, 3},
        {"dup on an empty stack", {0x12}, {}, KLCRASH_EINVAL, 0},
        {"swap with one entry", {0x31, 0x16}, {}, KLCRASH_EINVAL, 0},
        {"lit0 and 100 dups overflow", repeated(0x30, 0x12, 100), {}, KLCRASH_EINTERNAL, 0},
        {"lit0 and 99 dups fill the stack", repeated(0x30, 0x12, 99), {}, KLCRASH_ESUCCESS, 0},
        // Arithmetic: the former second entry is the left operand.
        {"lit5 lit3 minus", {0x35, 0x33, 0x1C}, {}, KLCRASH_ESUCCESS, 2},
        {"lit3 lit5 minus", {0x33, 0x35, 0x1C}, {}, KLCRASH_ESUCCESS, minus_one - 1},
        {"div is signed",
         DwarfBytes{0x11}.sleb(-12).u8(0x33).u8(0x1B),
         {},
         KLCRASH_ESUCCESS,
         static_cast<uint64_t>(-4)},
        {"lit0 lit1 div", {0x30, 0x31, 0x1B}, {}, KLCRASH_ESUCCESS, 0},
        {"lit1 lit0 div", {0x31, 0x30, 0x1B}, {}, KLCRASH_EINVAL, 0},
        {"lowest by -1",
         DwarfBytes{0x0E}.u64(uint64_t{1} << 63).u8(0x11).sleb(-1).u8(0x1B),
         {},
         KLCRASH_ESUCCESS,
         uint64_t{1} << 63},
        {"mod is unsigned",
         DwarfBytes{0x11}.sleb(-1).u8(0x3A).u8(0x1D),
         {},
         KLCRASH_ESUCCESS,
         minus_one % 10},
        {"lit1 lit0 mod", {0x31, 0x30, 0x1D}, {}, KLCRASH_EINVAL, 0},
        {"mul", {0x36, 0x37, 0x1E}, {}, KLCRASH_ESUCCESS, 42},
        {"abs", DwarfBytes{0x11}.sleb(-9).u8(0x19), {}, KLCRASH_ESUCCESS, 9},
        {"neg", {0x39, 0x1F}, {}, KLCRASH_ESUCCESS, static_cast<uint64_t>(-9)},
        {"not", {0x30, 0x20}, {}, KLCRASH_ESUCCESS, minus_one},
        {"and or xor", {0x3C, 0x3A, 0x1A, 0x31, 0x21, 0x3F, 0x27}, {}, KLCRASH_ESUCCESS, (8 | 1) ^ 15},
        {"plus_uconst", DwarfBytes{0x31, 0x23}.uleb(1000), {}, KLCRASH_ESUCCESS, 1001},
        {"shl", {0x31, 0x34, 0x24}, {}, KLCRASH_ESUCCESS, 16},
        {"-16 shr 60", DwarfBytes{0x11}.sleb(-16).u8(0x08).u8(60).u8(0x25), {}, KLCRASH_ESUCCESS, 15},
        {"-16 shra 60", DwarfBytes{0x11}.sleb(-16).u8(0x08).u8(60).u8(0x26), {}, KLCRASH_ESUCCESS, minus_one},
        {"shift count uses six bits", {0x31, 0x08, 65, 0x24}, {}, KLCRASH_ESUCCESS, 2},
        {"plus with one entry", {0x31, 0x22}, {}, KLCRASH_EINTERNAL, 0},
        {"neg on an empty stack", {0x1F}, {}, KLCRASH_EINTERNAL, 0},
        // Comparisons are signed.
        {"-1 lt lit1", DwarfBytes{0x11}.sleb(-1).u8(0x31).u8(0x2D), {}, KLCRASH_ESUCCESS, 1},
        {"eq", {0x33, 0x33, 0x29}, {}, KLCRASH_ESUCCESS, 1},
        {"ge", {0x33, 0x34, 0x2A}, {}, KLCRASH_ESUCCESS, 0},
        {"gt", {0x34, 0x33, 0x2B}, {}, KLCRASH_ESUCCESS, 1},
        {"le", {0x33, 0x33, 0x2C}, {}, KLCRASH_ESUCCESS, 1},
        {"ne", {0x33, 0x33, 0x2E}, {}, KLCRASH_ESUCCESS, 0},
        // Branches.
        {"bra not taken", DwarfBytes{0x37, 0x30, 0x28}.u16(1).u8(0x31).u8(0x22), {}, KLCRASH_ESUCCESS, 8},
        {"bra taken",
         DwarfBytes{0x37, 0x31, 0x28}.u16(2).u8(0x31).u8(0x22).u8(0x96),
         {},
         KLCRASH_ESUCCESS,
         7},
        {"bra outside", DwarfBytes{0x31, 0x28}.u16(100), {}, KLCRASH_EINVAL, 0},
        {"bra on an empty stack", DwarfBytes{0x28}.u16(0), {}, KLCRASH_EINTERNAL, 0},
        {"skip", DwarfBytes{0x32, 0x2F}.u16(1).u8(0x35), {}, KLCRASH_ESUCCESS, 2},
        {"skip backwards outside", DwarfBytes{0x2F}.u16(0xFFF0), {}, KLCRASH_EINVAL, 0},
        // Registers: rbx (DWARF 3) holds 0x1000; rsp (7) holds 0x2000.
        {"breg3", DwarfBytes{0x73}.sleb(-16), {}, KLCRASH_ESUCCESS, 0x1000 - 16},
        {"bregx 7", DwarfBytes{0x92}.uleb(7).sleb(8), {}, KLCRASH_ESUCCESS, 0x2008},
        {"breg of an unknown register", DwarfBytes{0x92}.uleb(40).sleb(0), {}, KLCRASH_ENOTSUP, 0},
        {"breg of a register without value", DwarfBytes{0x70}.sleb(0), {}, KLCRASH_ENOTFOUND, 0},
        // Memory.
        {"deref", address_of_memory_word(0x06), {}, KLCRASH_ESUCCESS, memory_word},
        {"deref_size 2", address_of_memory_word(0x94).u8(2), {}, KLCRASH_ESUCCESS, 0x7788},
        {"deref_size 3", address_of_memory_word(0x94).u8(3), {}, KLCRASH_EINVAL, 0},
        {"deref_size 9", address_of_memory_word(0x94).u8(9), {}, KLCRASH_EINVAL, 0},
        {"xderef drops the space",
         DwarfBytes{0x39}.bytes(address_of_memory_word(0x18)),
         {},
         KLCRASH_ESUCCESS,
         memory_word},
        {"xderef_size",
         DwarfBytes{0x39}.bytes(address_of_memory_word(0x95)).u8(1),
         {},
         KLCRASH_ESUCCESS,
         0x88},
        {"xderef with one entry", address_of_memory_word(0x18), {}, KLCRASH_EINVAL, 0},
        {"deref of an unmapped page", DwarfBytes{0x30, 0x06}, {}, KLCRASH_ENOTFOUND, 0},
        {"deref on an empty stack", {0x06}, {}, KLCRASH_EINTERNAL, 0},
        // Initial values and the end of the stack.
        {"empty with one initial value", {}, {77}, KLCRASH_ESUCCESS, 77},
        {"empty with none", {}, {}, KLCRASH_EINVAL, 0},
        {"initial values in order", {0x1C}, {9, 4}, KLCRASH_ESUCCESS, 5},
        {"too many initial values", {}, std::vector<uint64_t>(101, 1), KLCRASH_EINTERNAL, 0},
        // Opcodes outside what call-frame rules use.
        {"reg0", {0x50}, {}, KLCRASH_ENOTSUP, 0},
        {"fbreg", DwarfBytes{0x91}.sleb(0), {}, KLCRASH_ENOTSUP, 0},
        {"0x07", {0x07}, {}, KLCRASH_ENOTSUP, 0},
        {"below the range", {0x05}, {}, KLCRASH_ENOTSUP, 0},
        {"above the range", {0x97}, {}, KLCRASH_ENOTSUP, 0},
    };
}

TEST(DwarfExpressionTest, EvaluatesEachOpcodeFamily) {
    klcrash_async_thread_state state;
    klcrash_async_thread_state_init(&state, klcrash::mach::kCpuTypeX86_64);
    // The setter takes the thread state's own register number, 4 for rbx, whereas expressions use
    // DWARF number 3, so the breg3 row checks the mapping too. Registers not set here have no
    // value, which the row for DWARF register 0 relies on.
    klcrash_async_thread_state_set_reg(&state, 4, 0x1000);                     // rbx
    klcrash_async_thread_state_set_reg(&state, KLCRASH_ASYNC_REG_SP, 0x2000);  // rsp
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        BytesObject object(c.expression);
        // No row expects this value, so an evaluation that succeeds without writing the result is
        // caught.
        uint64_t result = 0xDEAD;
        const klcrash_error_t status = klcrash_async_dwarf_expression_eval<uint64_t, int64_t>(
            object.get(), klcrash_async_task_self(), &state, klcrash_async_byteorder_native(),
            object.address(), 0, c.expression.size(), c.initial.data(),
            static_cast<uint32_t>(c.initial.size()), &result);
        EXPECT_EQ(status, c.status);
        if (c.status == KLCRASH_ESUCCESS) {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST(DwarfExpressionTest, ThirtyTwoBitImagesComputeInThirtyTwoBits) {
    klcrash_async_thread_state state;
    klcrash_async_thread_state_init(&state, klcrash::mach::kCpuTypeArm);
    const DwarfBytes expression{0x33, 0x35, 0x1C, 0x11, 0x7F, 0x26};  // (3 - 5) shra -1 & 63
    BytesObject object(expression);
    uint32_t result = 0;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((klcrash_async_dwarf_expression_eval<uint32_t, int32_t>(
                  object.get(), klcrash_async_task_self(), &state, klcrash_async_byteorder_native(),
                  object.address(), 0, expression.size(), nullptr, 0, &result)),
              KLCRASH_ESUCCESS);
    // 3 - 5 is 0xFFFFFFFE in 32 bits. The count of 63 is more than the word's width, and the
    // arithmetic shift has to fill the word with the sign bit.
    EXPECT_EQ(result, 0xFFFFFFFFu);
}

TEST(DwarfExpressionTest, StaysInsideItsObject) {
    const DwarfBytes expression{0x31, 0x32, 0x22};
    BytesObject object(expression);
    klcrash_async_thread_state state;
    klcrash_async_thread_state_init(&state, klcrash::mach::kCpuTypeX86_64);
    uint64_t result = 0;
    // Offset 1 plus length 3 ends one byte past the 3-byte object. The two bytes that do fit, lit2
    // and plus, would fail with KLCRASH_EINTERNAL for want of an operand, so KLCRASH_EINVAL shows
    // that the range itself was refused.
    EXPECT_EQ((klcrash_async_dwarf_expression_eval<uint64_t, int64_t>(
                  object.get(), klcrash_async_task_self(), &state, klcrash_async_byteorder_native(),
                  object.address(), 1, expression.size(), nullptr, 0, &result)),
              KLCRASH_EINVAL);
}

}  // namespace
