/*
 * Builds register rules by hand, applies them to a made-up thread state and checks the caller
 * state that comes out. A test fills a State with a CFA rule and register rules, and apply() turns
 * it into a row and applies that row to the current registers. Memory reads go to the test's own
 * process, so local arrays serve as the callee's stack. The rules use DWARF column numbers, while
 * the thread state has its own register numbers, and the checks depend on the translation between
 * them.
 */
#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/thread/cpu_registers.h"
#include "crashreporter/unwind/dwarf_cfa_state.h"
#include "tests/crashreporter/unwind/dwarf_bytes.h"

#include <gtest/gtest.h>

namespace {

using State = klcrash::async::dwarf_cfa_state<uint64_t, int64_t>;
namespace mach = klcrash::mach;
namespace arm64 = klcrash::async::arm64_reg;

constexpr uint32_t dwarf_x29 = 29, dwarf_x30 = 30, dwarf_sp = 31, dwarf_x19 = 19;
// These are DWARF columns and must not be passed to the thread-state getters: rbx is column 3 here
// but register 4 in the thread state.
constexpr uint32_t dwarf_rbx = 3, dwarf_rsp = 7, dwarf_rip = 16;

// Rule values in these tests are plain byte offsets, so -16 means CFA-16 and is not multiplied by
// the data alignment factor. The argument picks the column whose recovered value becomes the
// caller's PC.
klcrash_async_dwarf_cie_info cie_with_return_register(uint64_t reg) {
    klcrash_async_dwarf_cie_info cie{};
    cie.code_alignment_factor = 1;
    cie.data_alignment_factor = -8;
    cie.return_address_register = reg;
    return cie;
}

// Gives a value to SP and PC alone. The tests for missing registers rely on the others staying
// unset. The PC of 0x4000 differs from the return addresses the tests expect, so a PC carried over
// from the callee would show.
klcrash_async_thread_state state_for(int32_t cpu, uint64_t sp) {
    klcrash_async_thread_state state;
    klcrash_async_thread_state_init(&state, cpu);
    klcrash_async_thread_state_set_reg(&state, KLCRASH_ASYNC_REG_SP, sp);
    klcrash_async_thread_state_set_reg(&state, KLCRASH_ASYNC_REG_PC, 0x4000);
    return state;
}

uint64_t address_of(const uint64_t* word) {
    return reinterpret_cast<uint64_t>(word);
}

// The caller of current by the rules' row.
klcrash_error_t apply(const State& rules, const klcrash_async_dwarf_cie_info& cie,
                      const klcrash_async_thread_state& current, klcrash_async_thread_state* caller) {
    klcrash::async::dwarf_cfa_row<uint64_t, int64_t> row;
    // A row that cannot be built is reported as KLCRASH_EINVAL, the same code dwarf_cfa_row_apply
    // can return, so a test seeing it cannot tell the two steps apart.
    if (!rules.current_row(&cie, &row))
        return KLCRASH_EINVAL;
    return klcrash::async::dwarf_cfa_row_apply(klcrash_async_task_self(), nullptr, row, &current,
                                               klcrash_async_byteorder_native(), caller);
}

TEST(DwarfApplyTest, Arm64FrameSavingFpAndLr) {
    // The callee's stack: x29 and x30 saved at CFA-16 and CFA-8, CFA = sp + 16.
    uint64_t stack[2] = {0x7000, 0x5555};
    klcrash_async_thread_state current = state_for(mach::kCpuTypeArm64, address_of(stack));
    klcrash_async_thread_state_set_reg(&current, arm64::x19, 19);
    klcrash_async_thread_state_set_reg(&current, arm64::x0, 1);
    State rules;
    rules.set_cfa_register(dwarf_sp, 16);
    // Negative offsets are stored as unsigned 64-bit values, and adding one to the CFA wraps round
    // to the right address. With CFA = stack + 16, this rule reads stack[0] and the next one reads
    // stack[1].
    rules.set_register(dwarf_x29, KLCRASH_DWARF_CFA_REG_RULE_OFFSET, static_cast<uint64_t>(-16));
    rules.set_register(dwarf_x30, KLCRASH_DWARF_CFA_REG_RULE_OFFSET, static_cast<uint64_t>(-8));
    const klcrash_async_dwarf_cie_info cie = cie_with_return_register(dwarf_x30);
    klcrash_async_thread_state caller;
    ASSERT_EQ(apply(rules, cie, current, &caller), KLCRASH_ESUCCESS);
    // Column 30 is both x30 and the return-address column, so the one saved word, 0x5555, must
    // appear as the caller's PC and as its lr.
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_PC), 0x5555u);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, arm64::lr), 0x5555u);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_FP), 0x7000u);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_SP), address_of(stack) + 16);
    // Callee-saved registers without a rule keep their value; volatile ones are unknown.
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, arm64::x19), 19u);
    EXPECT_FALSE(klcrash_async_thread_state_has_reg(&caller, arm64::x0));
    // The caller's PC is a return address, which points after the call and not at the instruction
    // that was executing.
    EXPECT_FALSE(caller.pc_is_exact);
}

TEST(DwarfApplyTest, Arm64LeafTakesThePcFromLr) {
    klcrash_async_thread_state current = state_for(mach::kCpuTypeArm64, 0x9000);
    klcrash_async_thread_state_set_reg(&current, arm64::lr, 0x6666);
    State rules;
    // The CFA equals sp and no rule refers to memory, so 0x9000 need not be a readable address.
    // With no rule for x30, its current value 0x6666 is the return address.
    rules.set_cfa_register(dwarf_sp, 0);
    const klcrash_async_dwarf_cie_info cie = cie_with_return_register(dwarf_x30);
    klcrash_async_thread_state caller;
    ASSERT_EQ(apply(rules, cie, current, &caller), KLCRASH_ESUCCESS);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_PC), 0x6666u);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_SP), 0x9000u);
}

TEST(DwarfApplyTest, X86_64WithoutAReturnAddressRuleIsTheOutermostFrame) {
    klcrash_async_thread_state current = state_for(mach::kCpuTypeX86_64, 0x9000);
    State rules;
    // Column 16 has no rule. On arm64 a live lr can stand in for one, but here the callee's own
    // PC, 0x4000, must not be taken for the caller's.
    rules.set_cfa_register(dwarf_rsp, 8);
    const klcrash_async_dwarf_cie_info cie = cie_with_return_register(dwarf_rip);
    klcrash_async_thread_state caller;
    EXPECT_EQ(apply(rules, cie, current, &caller), KLCRASH_EINVAL);
}

TEST(DwarfApplyTest, ExpressionRules) {
    // rbx is saved at [rsp + 8]; the CFA is computed as rsp + 24 by an expression; the return
    // address is the word at CFA - 8.
    uint64_t stack[3] = {0, 0xB0B0, 0x1234};
    klcrash_async_thread_state current = state_for(mach::kCpuTypeX86_64, address_of(stack));
    // The CFA expression has no length prefix because its size is passed separately, while the
    // register blocks below start with a ULEB128 length. The rules hold addresses of these bytes,
    // so the three objects must outlive each apply() that uses them.
    const DwarfBytes cfa_expression = DwarfBytes{0x77}.sleb(24);                         // breg7 +24
    const DwarfBytes rbx_block = DwarfBytes{}.uleb(3).u8(0x77).sleb(8).u8(0x96);         // breg7 +8, nop
    // A register expression starts with the CFA on its stack. Pushing 8 and subtracting leaves CFA
    // - 8, which is stack + 16, the address of 0x1234. The length of 4 counts the trailing nop.
    const DwarfBytes rip_block = DwarfBytes{}.uleb(4).u8(0x08).u8(8).u8(0x1C).u8(0x96);  // CFA - 8
    State rules;
    rules.set_cfa_expression(cfa_expression.address(), cfa_expression.size());
    rules.set_register(dwarf_rbx, KLCRASH_DWARF_CFA_REG_RULE_EXPRESSION, rbx_block.address());
    rules.set_register(dwarf_rip, KLCRASH_DWARF_CFA_REG_RULE_EXPRESSION, rip_block.address());
    const klcrash_async_dwarf_cie_info cie = cie_with_return_register(dwarf_rip);
    klcrash_async_thread_state caller;
    ASSERT_EQ(apply(rules, cie, current, &caller), KLCRASH_ESUCCESS);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_SP), address_of(stack) + 24);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, 4), 0xB0B0u);  // rbx
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_PC), 0x1234u);

    // The value form uses the result itself.
    rules.set_register(dwarf_rbx, KLCRASH_DWARF_CFA_REG_RULE_VAL_EXPRESSION, rbx_block.address());
    ASSERT_EQ(apply(rules, cie, current, &caller), KLCRASH_ESUCCESS);
    // The same block now gives the address stack + 8 itself, where the earlier rule loaded the
    // word 0xB0B0 stored there.
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, 4), address_of(stack) + 8);
}

TEST(DwarfApplyTest, ReportsRulesItCannotApply) {
    uint64_t stack[2] = {1, 2};
    klcrash_async_thread_state current = state_for(mach::kCpuTypeArm64, address_of(stack));
    const klcrash_async_dwarf_cie_info cie = cie_with_return_register(dwarf_x30);
    klcrash_async_thread_state caller;
    auto apply_to_current = [&](const State& rules) { return apply(rules, cie, current, &caller); };
    // No CFA rule has been set, so there is no base from which to compute the caller's frame.
    State undefined_cfa;
    EXPECT_EQ(apply_to_current(undefined_cfa), KLCRASH_EINVAL);
    State unmapped_cfa;
    // Column 77 matches no arm64 register. As the base of the CFA this gives KLCRASH_ENOTSUP,
    // unlike the next case, where the register exists but has no value.
    unmapped_cfa.set_cfa_register(77, 0);
    EXPECT_EQ(apply_to_current(unmapped_cfa), KLCRASH_ENOTSUP);
    State unknown_cfa_base;
    // x29 is a real register, but state_for() never set it, so the CFA cannot be computed.
    unknown_cfa_base.set_cfa_register(dwarf_x29, 0);
    EXPECT_EQ(apply_to_current(unknown_cfa_base), KLCRASH_ENOTFOUND);
    State unmapped_register;
    unmapped_register.set_cfa_register(dwarf_sp, 0);
    unmapped_register.set_register(77, KLCRASH_DWARF_CFA_REG_RULE_VAL_OFFSET, 0);
    EXPECT_EQ(apply_to_current(unmapped_register), KLCRASH_EINVAL);
    State same_value_unknown;
    same_value_unknown.set_cfa_register(dwarf_sp, 0);
    // An explicit same-value rule needs a value to carry over, and x19 was never set in the
    // current state.
    same_value_unknown.set_register(dwarf_x19, KLCRASH_DWARF_CFA_REG_RULE_SAME_VALUE, 0);
    EXPECT_EQ(apply_to_current(same_value_unknown), KLCRASH_ENOTFOUND);
    State unreadable;
    unreadable.set_cfa_register(dwarf_sp, 0);
    // The CFA is the address of stack, so adding its negation gives address 0, which cannot be
    // read.
    unreadable.set_register(dwarf_x30, KLCRASH_DWARF_CFA_REG_RULE_OFFSET,
                            static_cast<uint64_t>(-address_of(stack)));
    EXPECT_EQ(apply_to_current(unreadable), KLCRASH_ENOTFOUND);
    // Without a return address anywhere there is no caller.
    State leaf_without_lr;
    // x30 has neither a rule nor a current value, unlike in the leaf test above, where lr was set.
    leaf_without_lr.set_cfa_register(dwarf_sp, 0);
    EXPECT_EQ(apply_to_current(leaf_without_lr), KLCRASH_EINVAL);
}

// A row holds a rule for every register a thread state has and the return-address column; rules
// beyond that name a column no thread state has and could not be applied anyway.
TEST(DwarfApplyTest, ARowHoldsAsManyRulesAsAnyThreadStateCanTake) {
    using Row = klcrash::async::dwarf_cfa_row<uint64_t, int64_t>;
    const klcrash_async_dwarf_cie_info cie = cie_with_return_register(dwarf_x30);
    State rules;
    rules.set_cfa_register(dwarf_sp, 0);
    // Same-value rules are enough here because the row is built but never applied, so the
    // registers need no values.
    for (uint32_t regnum = 0; regnum < Row::capacity; ++regnum)
        rules.set_register(regnum, KLCRASH_DWARF_CFA_REG_RULE_SAME_VALUE, 0);
    Row row;
    ASSERT_TRUE(rules.current_row(&cie, &row));
    EXPECT_EQ(row.count, Row::capacity);
    EXPECT_EQ(row.return_address_register, dwarf_x30);
    // The loop used columns 0 to capacity - 1, so this column is new and makes one rule too many.
    // The call must then fail instead of returning a row with a rule missing.
    rules.set_register(Row::capacity, KLCRASH_DWARF_CFA_REG_RULE_SAME_VALUE, 0);
    EXPECT_FALSE(rules.current_row(&cie, &row));
}

}  // namespace
