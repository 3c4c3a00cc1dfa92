/*
 * Runs hand-assembled call-frame programs through the CFA state machine and checks the rules left
 * behind. Programs are written as raw opcodes with DwarfBytes, run() evaluates them against a
 * State, and rules_of() collects the register rules for comparison. A State keeps its rules
 * between runs, which several tests use to play a CIE's instructions followed by an FDE's, or to
 * probe a state that is already full. Other tests cover where evaluation stops for a given PC and
 * which status malformed or unsupported programs return.
 */
#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/unwind/dwarf_cfa_state.h"
#include "crashreporter/unwind/eh_pointer.h"
#include "tests/crashreporter/unwind/dwarf_bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using State = klcrash::async::dwarf_cfa_state<uint64_t, int64_t>;
namespace mach = klcrash::mach;

// Nonzero, so a pc of 0 lies outside the function and can mean that the whole program should run.
constexpr uint64_t function_start = 0x1000;

klcrash_async_dwarf_cie_info plain_cie() {
    klcrash_async_dwarf_cie_info cie{};
    cie.cie_version = 1;
    cie.code_alignment_factor = 1;
    // Factored operands are multiplied by this: an operand of 2 in an offset instruction means
    // CFA-16.
    cie.data_alignment_factor = -8;
    cie.return_address_register = 16;
    return cie;
}

// Evaluates the whole byte string on top of whatever the state already holds. With the default pc
// of 0 evaluation does not stop early. The memory object is gone on return, but expression rules
// keep addresses inside program, so those bytes must outlive any use of such a rule.
klcrash_error_t run(State* state, const DwarfBytes& program, uint64_t pc = 0,
                    int32_t cpu = mach::kCpuTypeX86_64,
                    const klcrash_async_dwarf_cie_info& cie = plain_cie()) {
    BytesObject object(program);
    return state->eval_program(object.get(), pc, function_start, &cie, nullptr,
                               klcrash_async_byteorder_native(), cpu, object.address(), 0, program.size());
}

using Rules = std::map<uint32_t, std::pair<klcrash_dwarf_cfa_reg_rule_t, uint64_t>>;

// Collecting into a map keyed by register makes comparisons independent of the order in which the
// iterator yields the rules.
Rules rules_of(const State& state) {
    Rules rules;
    klcrash::async::dwarf_cfa_state_iterator<uint64_t, int64_t> it(&state);
    uint32_t reg = 0;
    klcrash_dwarf_cfa_reg_rule_t rule{};
    uint64_t value = 0;
    while (it.next(&reg, &rule, &value)) {
        rules[reg] = {rule, value};
    }
    return rules;
}

constexpr auto saved_at = KLCRASH_DWARF_CFA_REG_RULE_OFFSET;

// def_cfa rsp+8, return address at CFA-8: what every x86-64 function starts with.
DwarfBytes entry_rules() {
    // The def_cfa offset of 8 is in plain bytes, while the operand 1 of the offset instruction is
    // factored: 1 * -8 = -8. That instruction carries its register, 16, in the low six bits of the
    // opcode.
    return DwarfBytes{0x0C}.uleb(7).uleb(8).u8(0x80 | 16).uleb(1);
}

TEST(DwarfCfaProgramTest, StopsAtThePc) {
    // +4: push rbp (CFA rsp+16, rbp at CFA-16); +8: CFA rsp+32.
    const DwarfBytes program =
        entry_rules().u8(0x40 | 4).u8(0x0E).uleb(16).u8(0x80 | 6).uleb(2).u8(0x40 | 4).u8(0x0E).uleb(32);
    // A row takes effect at its own address: start + 3 still sees the entry rules, and start + 4
    // already sees offset 16 and the saved rbp. The last case uses pc 0 and reaches the final row.
    const struct {
        uint64_t pc;
        uint64_t cfa_offset;
        size_t registers;
    } cases[] = {{function_start, 8, 1},      {function_start + 3, 8, 1},  {function_start + 4, 16, 2},
                 {function_start + 7, 16, 2}, {function_start + 8, 32, 2}, {0, 32, 2}};
    for (const auto& c : cases) {
        State state;
        ASSERT_EQ(run(&state, program, c.pc), KLCRASH_ESUCCESS);
        EXPECT_EQ(state.get_cfa_rule().offset, c.cfa_offset) << c.pc;
        EXPECT_EQ(rules_of(state).size(), c.registers) << c.pc;
    }
}

TEST(DwarfCfaProgramTest, RemembersAndRestoresState) {
    State state;
    // Saves rbx and remembers the state, then changes the CFA offset to 32 and restores rbx to its
    // initial rule. The closing restore_state must undo both changes, bringing back offset 8 as
    // well as the rbx rule.
    const DwarfBytes program =
        entry_rules().u8(0x80 | 3).uleb(2).u8(0x0A).u8(0x0E).uleb(32).u8(0xC0 | 3).u8(0x0B);
    ASSERT_EQ(run(&state, program), KLCRASH_ESUCCESS);
    EXPECT_EQ(state.get_cfa_rule().type, KLCRASH_DWARF_CFA_RULE_REGISTER);
    EXPECT_EQ(state.get_cfa_rule().offset, 8u);
    EXPECT_EQ(rules_of(state), (Rules{{3, {saved_at, uint64_t(-16)}}, {16, {saved_at, uint64_t(-8)}}}));
}

TEST(DwarfCfaProgramTest, LimitsNestingAndUnbalancedRestores) {
    State five;
    // Only one register rule exists when the state is remembered, so even six copies stay far
    // below the 100 register entries. The sixth remember therefore fails on depth and not on the
    // entry pool.
    DwarfBytes nested = entry_rules();
    for (int i = 0; i < 5; ++i) {
        nested.u8(0x0A);
    }
    EXPECT_EQ(run(&five, nested), KLCRASH_ESUCCESS);
    State six;
    // Appends to a copy, leaving nested with its five remembers.
    EXPECT_EQ(run(&six, DwarfBytes(nested).u8(0x0A)), KLCRASH_ENOMEM);
    State unbalanced;
    EXPECT_EQ(run(&unbalanced, entry_rules().u8(0x0B)), KLCRASH_EINVAL);
}

TEST(DwarfCfaProgramTest, RunsOutOfRegisterEntries) {
    State state;
    DwarfBytes program;
    for (uint32_t reg = 0; reg < 100; ++reg) {
        // Uses the extended offset opcode because the short form has six bits for the register and
        // could not go past 63.
        program.u8(0x05).uleb(reg).uleb(1);
    }
    ASSERT_EQ(run(&state, program), KLCRASH_ESUCCESS);
    EXPECT_EQ(state.get_register_count(), 100);
    // The state is still full from the first run, so a 101st register finds no free entry.
    EXPECT_EQ(run(&state, DwarfBytes{0x05}.uleb(100).uleb(1)), KLCRASH_ENOMEM);
    // Remembering copies every rule, and the pool is shared.
    EXPECT_EQ(run(&state, DwarfBytes{0x0A}), KLCRASH_ENOMEM);
}

TEST(DwarfCfaProgramTest, DecodesEachRuleKind) {
    State state;
    // The length of 2 counts the opcode and its operand, so the block is three bytes with its
    // prefix.
    const DwarfBytes expression_block = DwarfBytes{}.uleb(2).u8(0x77).sleb(8);
    const DwarfBytes program = DwarfBytes{0x12}
                                   .uleb(6)
                                   .sleb(-2)  // def_cfa_sf rbp, +16
                                   .u8(0x11)
                                   .uleb(3)
                                   .sleb(3)  // offset_extended_sf rbx, -24
                                   .u8(0x14)
                                   .uleb(12)
                                   .uleb(1)  // val_offset r12, -8
                                   .u8(0x15)
                                   .uleb(13)
                                   .sleb(-1)  // val_offset_sf r13, +8
                                   .u8(0x09)
                                   .uleb(14)
                                   .uleb(0)  // r14 in rax
                                   .u8(0x08)
                                   .uleb(15)  // r15 same value
                                   .u8(0x2F)
                                   .uleb(8)
                                   .uleb(2)  // GNU negative offset r8, +16
                                   .u8(0x2E)
                                   .uleb(300)  // GNU args size: skipped with its operand
                                   .u8(0x10)
                                   .uleb(9)
                                   .bytes(expression_block)  // r9 at the address an expression computes
                                   .u8(0x05)
                                   .uleb(10)
                                   .uleb(4)  // r10 at -32
                                   .u8(0x07)
                                   .uleb(10);  // ... then undefined
    ASSERT_EQ(run(&state, program), KLCRASH_ESUCCESS);
    // The signed form of def_cfa gives its own rule type. Its operand is factored, -2 * -8 = 16,
    // and the offset field is unsigned, hence the cast below.
    EXPECT_EQ(state.get_cfa_rule().type, KLCRASH_DWARF_CFA_RULE_REGISTER_SIGNED);
    EXPECT_EQ(state.get_cfa_rule().reg, 6u);
    EXPECT_EQ(static_cast<int64_t>(state.get_cfa_rule().offset), 16);
    // A register expression rule holds the address of the block's length prefix, so the whole
    // three-byte block is subtracted. The five bytes after it are 0x05, 10, 4, 0x07 and 10.
    const uint64_t block_address =
        program.address() + program.size() - expression_block.size() - 5;  // then 5 bytes of r10 rules
    // Register 10 is missing because marking it undefined removes its earlier rule and stores
    // nothing in its place. For register 8 the GNU opcode negates the factored offset: -(2 * -8) =
    // 16.
    EXPECT_EQ(rules_of(state), (Rules{
                                   {3, {saved_at, uint64_t(-24)}},
                                   {12, {KLCRASH_DWARF_CFA_REG_RULE_VAL_OFFSET, uint64_t(-8)}},
                                   {13, {KLCRASH_DWARF_CFA_REG_RULE_VAL_OFFSET, 8}},
                                   {14, {KLCRASH_DWARF_CFA_REG_RULE_REGISTER, 0}},
                                   {15, {KLCRASH_DWARF_CFA_REG_RULE_SAME_VALUE, 0}},
                                   {8, {saved_at, 16}},
                                   {9, {KLCRASH_DWARF_CFA_REG_RULE_EXPRESSION, block_address}},
                               }));
}

TEST(DwarfCfaProgramTest, RestoreReturnsToTheInitialRules) {
    // Both runs must share this state, because the rules present when the second run starts are
    // the ones its restore instructions return to.
    State state;
    ASSERT_EQ(run(&state, entry_rules()), KLCRASH_ESUCCESS);  // the CIE's instructions
    // The FDE moves the return address and saves rbx, then restores both.
    ASSERT_EQ(run(&state, DwarfBytes{0x80 | 16}.uleb(3).u8(0x80 | 3).uleb(2).u8(0xC0 | 16).u8(0x06).uleb(3)),
              KLCRASH_ESUCCESS);
    // The return address moved to 3 * -8 = -24 and is back at -8. rbx had no rule when the second
    // run began, so restoring it leaves none. The program restores one register with the short
    // opcode and the other with the extended one.
    EXPECT_EQ(rules_of(state), (Rules{{16, {saved_at, uint64_t(-8)}}}));
}

TEST(DwarfCfaProgramTest, CfaExpressions) {
    State state;
    const DwarfBytes program = DwarfBytes{0x0F}.uleb(2).u8(0x77).sleb(8);
    ASSERT_EQ(run(&state, program), KLCRASH_ESUCCESS);
    EXPECT_EQ(state.get_cfa_rule().type, KLCRASH_DWARF_CFA_RULE_EXPRESSION);
    // Here the address is past the opcode and the length byte, and the length is kept in a
    // separate field. Register expression rules instead point at the length itself.
    EXPECT_EQ(state.get_cfa_rule().expression_address, program.address() + 2);
    EXPECT_EQ(state.get_cfa_rule().expression_length, 2u);
    // A register or offset change needs a register rule to change.
    EXPECT_EQ(run(&state, DwarfBytes{0x0D}.uleb(6)), KLCRASH_EINVAL);
    // The failed run before this one left the expression rule in place, so there is still no
    // register rule whose offset could change.
    EXPECT_EQ(run(&state, DwarfBytes{0x0E}.uleb(16)), KLCRASH_EINVAL);
    State undefined;
    // With no CFA rule at all, the signed offset change fails in the same way as the unsigned one
    // does on an expression.
    EXPECT_EQ(run(&undefined, DwarfBytes{0x13}.sleb(-2)), KLCRASH_EINVAL);
}

TEST(DwarfCfaProgramTest, RejectsWhatItCannotRun) {
    // Truncated operands give KLCRASH_EINVAL, and opcodes or values the evaluator does not handle
    // give KLCRASH_ENOTSUP. Register 2^32 must be refused, since cutting it to 32 bits would turn
    // it into register 0. The eleven-byte LEB128 encodes zero but is longer than the ten bytes a
    // 64-bit value can need.
    const struct {
        std::string name;
        DwarfBytes program;
        int32_t cpu;
        klcrash_error_t status;
    } cases[] = {
        {"aarch64 negate_ra_state", {0x2D}, mach::kCpuTypeArm64, KLCRASH_ESUCCESS},
        {"0x2D elsewhere", {0x2D}, mach::kCpuTypeX86_64, KLCRASH_ENOTSUP},
        {"a user opcode", {0x1C}, mach::kCpuTypeX86_64, KLCRASH_ENOTSUP},
        {"register above 32 bits", DwarfBytes{0x07}.uleb(uint64_t{1} << 32), mach::kCpuTypeX86_64,
         KLCRASH_ENOTSUP},
        {"operand past the end", {0x0C, 0x07}, mach::kCpuTypeX86_64, KLCRASH_EINVAL},
        {"advance_loc2 past the end", {0x03, 0x01}, mach::kCpuTypeX86_64, KLCRASH_EINVAL},
        {"block past the end", DwarfBytes{0x10}.uleb(3).uleb(10).u8(0x30), mach::kCpuTypeX86_64,
         KLCRASH_EINVAL},
        {"eleven-byte LEB128",
         DwarfBytes{0x07, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
         mach::kCpuTypeX86_64, KLCRASH_ENOTSUP},
    };
    for (const auto& c : cases) {
        State state;
        // Runs with pc 0, so evaluation cannot stop before it reaches the bad instruction.
        EXPECT_EQ(run(&state, c.program, 0, c.cpu), c.status) << c.name;
    }
}

TEST(DwarfCfaProgramTest, AdvancesByEveryForm) {
    klcrash_async_dwarf_cie_info cie = plain_cie();
    // A factor other than 1 shows which operands are scaled: the advance forms are, while set_loc
    // takes an absolute address.
    cie.code_alignment_factor = 4;
    // set_loc to start+0x100, advance_loc1 2 (8 bytes), advance_loc2, advance_loc4; each step
    // changes the CFA offset so the location reached shows.
    const DwarfBytes program = DwarfBytes{0x0C, 7, 8, 0x01}
                                   .u64(function_start + 0x100)
                                   .u8(0x0E)
                                   .uleb(16)
                                   .u8(0x02)
                                   .u8(2)
                                   .u8(0x0E)
                                   .uleb(24)
                                   .u8(0x03)
                                   .u16(0x100)
                                   .u8(0x0E)
                                   .uleb(32)
                                   .u8(0x04)
                                   .u32(0x10000)
                                   .u8(0x0E)
                                   .uleb(40);
    // From start + 0x100, the advances add 2 * 4 = 8, 0x100 * 4 = 0x400 and 0x10000 * 4 = 0x40000,
    // giving 0x108, 0x508 and 0x40508. The first case sits one byte before the set_loc target and
    // must still see offset 8.
    const struct {
        uint64_t pc;
        uint64_t offset;
    } cases[] = {{function_start + 0xFF, 8},
                 {function_start + 0x100, 16},
                 {function_start + 0x108, 24},
                 {function_start + 0x508, 32},
                 {function_start + 0x40508, 40}};
    for (const auto& c : cases) {
        State state;
        ASSERT_EQ(run(&state, program, c.pc, mach::kCpuTypeX86_64, cie), KLCRASH_ESUCCESS);
        EXPECT_EQ(state.get_cfa_rule().offset, c.offset) << std::hex << c.pc;
    }
}

}  // namespace
