/*
 * Checks the per-thread register state for arm, arm64 and x86-64: which registers exist, which
 * hold values, and how reads are masked. A state is first initialised for a CPU type, which leaves
 * every register unset; setting a register marks it as held, and clearing the volatile ones drops
 * them again. The last tests fill a state from a signal context and from the running thread, whose
 * state arrives through a callback, and they expect an x86-64 host.
 */
#include "crashreporter/thread/thread_state.h"
#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/thread/cpu_registers.h"
#include "crashreporter/thread/thread_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace mach = klcrash::mach;
namespace arm64 = klcrash::async::arm64_reg;
namespace x86_64 = klcrash::async::x86_64_reg;

// Gives every register the same value, so a test can see which ones a later operation masks or
// drops. It uses EXPECT because the ASSERT macros need a function that returns void.
klcrash_async_thread_state full_state(int32_t cpu_type, uint64_t value) {
    klcrash_async_thread_state state;
    EXPECT_EQ(klcrash_async_thread_state_init(&state, cpu_type), KLCRASH_ESUCCESS);
    for (uint32_t n = 0; n < klcrash_async_thread_state_reg_count(&state); ++n) {
        klcrash_async_thread_state_set_reg(&state, n, value);
    }
    return state;
}

// Unsupported CPU types are refused by init with a status. For the others, the same generic FP
// number names a different register on each CPU: fp, r7 or rbp.
TEST(ThreadStateTest, SupportsArmArm64AndX86_64Only) {
    klcrash_async_thread_state state;
    EXPECT_EQ(klcrash_async_thread_state_init(&state, mach::kCpuTypeX86), KLCRASH_ENOTSUP);
    EXPECT_EQ(klcrash_async_thread_state_init(&state, mach::kCpuTypePowerPC), KLCRASH_ENOTSUP);
    const struct {
        int32_t cpu;
        uint32_t count;
        uint64_t greg;
        const char* fp_name;
    } cases[] = {{mach::kCpuTypeArm64, 34, 8, "fp"},
                 {mach::kCpuTypeArm, 17, 4, "r7"},
                 {mach::kCpuTypeX86_64, 18, 8, "rbp"}};
    for (const auto& c : cases) {
        ASSERT_EQ(klcrash_async_thread_state_init(&state, c.cpu), KLCRASH_ESUCCESS);
        EXPECT_EQ(klcrash_async_thread_state_reg_count(&state), c.count);
        EXPECT_EQ(klcrash_async_thread_state_greg_size(&state), c.greg);
        EXPECT_EQ(klcrash_async_thread_state_stack_direction(&state), KLCRASH_ASYNC_STACK_DIRECTION_DOWN);
        EXPECT_EQ(std::string(klcrash_async_thread_state_reg_name(&state, KLCRASH_ASYNC_REG_FP)), c.fp_name);
        // Having a register and holding a value for it are separate: after init the count is set
        // but no valid bit is.
        EXPECT_EQ(state.valid_regs, 0u);
    }
}

TEST(ThreadStateTest, StripsPointerAuthenticationOnlyWhereAsked) {
    // The top 16 bits, 0x8012, stand for the signature; the low 48 bits hold the address 0x401234.
    const uint64_t signed_lr = 0x8012'0000'0040'1234;
    klcrash_async_thread_state arm = full_state(mach::kCpuTypeArm64, signed_lr);
    // Without pointer authentication every bit is address.
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&arm, arm64::lr), signed_lr);
    // Says that 48 bits are address. It takes effect for registers filled earlier: lr and PC now
    // read as 0x401234, while x0 still reads in full.
    klcrash_async_thread_state_set_pointer_auth(&arm, 48);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&arm, arm64::lr), 0x0000'0000'0040'1234u);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&arm, KLCRASH_ASYNC_REG_PC), 0x0000'0000'0040'1234u);
    // General registers hold data, never masked; a masked value read and stored again is unchanged.
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&arm, arm64::x0), signed_lr);
    klcrash_async_thread_state_set_reg(&arm, KLCRASH_ASYNC_REG_PC,
                                       klcrash_async_thread_state_get_reg(&arm, arm64::lr));
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&arm, KLCRASH_ASYNC_REG_PC), 0x0000'0000'0040'1234u);

    // Has bits set above bit 47, so masking to 48 bits would show. An x86-64 state must return it
    // whole.
    const uint64_t high_address = 0x7FFF'F7A0'1234'5678;
    klcrash_async_thread_state x86 = full_state(mach::kCpuTypeX86_64, high_address);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&x86, KLCRASH_ASYNC_REG_PC), high_address);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&x86, KLCRASH_ASYNC_REG_SP), high_address);

    // A 33-bit value: a 32-bit register drops the leading 1 and reads 0x23456789.
    klcrash_async_thread_state arm32 = full_state(mach::kCpuTypeArm, 0x1'2345'6789);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&arm32, KLCRASH_ASYNC_REG_PC), 0x2345'6789u);
}

// After a step to the caller, only registers that a call preserves still hold known values. The
// lists are in register-number order, as the loop collects them, and an extra or missing name
// fails the comparison.
TEST(ThreadStateTest, ClearingVolatileRegistersKeepsWhatACallPreserves) {
    const struct {
        int32_t cpu;
        std::vector<std::string> kept;
    } cases[] = {
        {mach::kCpuTypeArm64, {"fp", "x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28"}},
        {mach::kCpuTypeArm, {"r7", "r4", "r5", "r6", "r8", "r10", "r11"}},
        {mach::kCpuTypeX86_64, {"rbp", "rbx", "r12", "r13", "r14", "r15"}},
    };
    for (const auto& c : cases) {
        klcrash_async_thread_state state = full_state(c.cpu, 1);
        klcrash_async_thread_state_clear_volatile_regs(&state);
        std::vector<std::string> kept;
        for (uint32_t n = 0; n < klcrash_async_thread_state_reg_count(&state); ++n) {
            if (klcrash_async_thread_state_has_reg(&state, n)) {
                kept.push_back(klcrash_async_thread_state_reg_name(&state, n));
            }
        }
        EXPECT_EQ(kept, c.kept) << c.cpu;
    }
}

// DWARF numbers differ from the state's own, so both directions are mapped. On arm64, 31 is SP and
// 30 is lr; PC has no DWARF number and 32 maps to nothing, and both report false.
TEST(ThreadStateTest, MapsDwarfRegisterNumbers) {
    klcrash_async_thread_state arm;
    klcrash_async_thread_state_init(&arm, mach::kCpuTypeArm64);
    uint32_t reg = 0;
    uint64_t dwarf = 0;
    ASSERT_TRUE(klcrash_async_thread_state_map_dwarf_to_reg(&arm, 31, &reg));
    EXPECT_EQ(reg, KLCRASH_ASYNC_REG_SP);
    ASSERT_TRUE(klcrash_async_thread_state_map_dwarf_to_reg(&arm, 30, &reg));
    EXPECT_EQ(reg, arm64::lr);
    ASSERT_TRUE(klcrash_async_thread_state_map_dwarf_to_reg(&arm, 19, &reg));
    EXPECT_EQ(reg, arm64::x19);
    EXPECT_FALSE(klcrash_async_thread_state_map_reg_to_dwarf(&arm, KLCRASH_ASYNC_REG_PC, &dwarf));
    EXPECT_FALSE(klcrash_async_thread_state_map_dwarf_to_reg(&arm, 32, &reg));

    klcrash_async_thread_state x86;
    klcrash_async_thread_state_init(&x86, mach::kCpuTypeX86_64);
    const struct {
        uint64_t dwarf;
        const char* name;
    } x86_cases[] = {{0, "rax"}, {3, "rbx"}, {6, "rbp"}, {7, "rsp"}, {12, "r12"}, {16, "rip"}};
    // Goes from DWARF number to register and back, so the two mappings must be inverse for these
    // registers.
    for (const auto& c : x86_cases) {
        ASSERT_TRUE(klcrash_async_thread_state_map_dwarf_to_reg(&x86, c.dwarf, &reg)) << c.dwarf;
        EXPECT_EQ(std::string(klcrash_async_thread_state_reg_name(&x86, reg)), c.name);
        ASSERT_TRUE(klcrash_async_thread_state_map_reg_to_dwarf(&x86, reg, &dwarf));
        EXPECT_EQ(dwarf, c.dwarf);
    }
}

TEST(ThreadStateTest, ReadsASignalHandlersMachineContext) {
    ucontext_t context = {};
    // Every slot gets a distinct value, its index plus 0x1000, so a register read from the wrong
    // slot shows up.
    for (int i = 0; i < NGREG; ++i) {
        context.uc_mcontext.gregs[i] = 0x1000 + i;
    }
    klcrash_async_thread_state state;
    klcrash_async_thread_state_from_mcontext(&state, &context);
    EXPECT_EQ(state.cpu_type, mach::kCpuTypeX86_64);
    // The context holds the interrupted instruction itself, not a return address, so lookups need
    // no step back by one.
    EXPECT_TRUE(state.pc_is_exact);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&state, KLCRASH_ASYNC_REG_PC), 0x1000u + REG_RIP);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&state, KLCRASH_ASYNC_REG_SP), 0x1000u + REG_RSP);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&state, KLCRASH_ASYNC_REG_FP), 0x1000u + REG_RBP);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&state, x86_64::rbx), 0x1000u + REG_RBX);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&state, x86_64::r15), 0x1000u + REG_R15);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&state, x86_64::rflags), 0x1000u + REG_EFL);
    // One bit per register: (1 << 18) - 1 = 0x3FFFF, so all 18 are marked as held.
    EXPECT_EQ(state.valid_regs, (uint64_t{1} << 18) - 1);
}

struct Captured {
    klcrash_async_thread_state state;
    uint64_t frame_address;
};

// Copies the state out during the callback, so the test does not depend on how long the original
// lives.
klcrash_error_t keep_state(klcrash_async_thread_state* state, void* context) {
    klcrash_async_thread_state_copy(&static_cast<Captured*>(context)->state, state);
    return KLCRASH_EINTERNAL;  // any status, handed back unchanged
}

// Must stay a real function with its own frame, because the test compares the captured PC and SP
// with its address and frame.
__attribute__((noinline)) klcrash_error_t capture_here(Captured* captured) {
    captured->frame_address = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    const klcrash_error_t status = klcrash_async_thread_state_current(keep_state, captured);
    // Work after the call keeps it from becoming a jump, which would return to our caller.
    __asm__ volatile("" ::: "memory");
    return status;
}

TEST(ThreadStateTest, CapturesTheCallersRegisters) {
    Captured captured{};
    EXPECT_EQ(capture_here(&captured), KLCRASH_EINTERNAL);
    const uint64_t pc = klcrash_async_thread_state_get_reg(&captured.state, KLCRASH_ASYNC_REG_PC);
    const uint64_t sp = klcrash_async_thread_state_get_reg(&captured.state, KLCRASH_ASYNC_REG_SP);
    // The PC is a return address inside capture_here; the SP lies in its frame.
    const uint64_t function = reinterpret_cast<uint64_t>(&capture_here);
    EXPECT_GT(pc, function);
    // The call sits close to the start of this small function, so 256 bytes is ample room for its
    // return address.
    EXPECT_LT(pc, function + 256);
    // The frame address is where the caller's frame pointer is saved. With the return address
    // above it, 16 bytes up is the highest SP that still fits; the lower bound allows a frame of
    // almost 4096 bytes.
    EXPECT_LE(sp, captured.frame_address + 16);
    EXPECT_GT(sp, captured.frame_address - 4096);
    // The captured PC is a return address, unlike the one from a signal context.
    EXPECT_FALSE(captured.state.pc_is_exact);
    EXPECT_EQ(klcrash_async_thread_state_host_cpu_type(), mach::kCpuTypeX86_64);
}

}  // namespace
