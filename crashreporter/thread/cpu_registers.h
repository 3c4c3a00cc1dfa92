#pragma once

#include <cstdint>

// What a thread state needs to know about one CPU: register names, which registers a call
// preserves, the DWARF numbering, and which registers hold code or stack addresses.

namespace klcrash::async {

// Register numbers beyond the shared pc, fp and sp (see thread_state.h).
namespace arm64_reg {
constexpr uint32_t x0 = 3;
constexpr uint32_t x19 = x0 + 19;
constexpr uint32_t lr = 32;
constexpr uint32_t cpsr = 33;
}  // namespace arm64_reg

namespace arm_reg {
constexpr uint32_t lr = 15;
}  // namespace arm_reg

namespace x86_64_reg {
constexpr uint32_t rax = 3, rbx = 4, rcx = 5, rdx = 6, rdi = 7, rsi = 8, r8 = 9, r12 = 13, r15 = 16,
                   rflags = 17;
}  // namespace x86_64_reg

struct dwarf_register_pair {
    uint32_t reg;
    uint32_t dwarf;
};

struct cpu_registers {
    int32_t cpu_type;
    uint32_t greg_size;
    uint32_t count;
    const char* const* names;
    uint64_t callee_preserved;  // bit n: register n survives a call
    uint64_t address_regs;      // bit n: register n holds a code or stack address (pc, fp, sp, lr)
    const dwarf_register_pair* dwarf;
    uint32_t dwarf_count;
};

/// The table of a CPU type, or null for a CPU without a thread state.
const cpu_registers* find_cpu_registers(int32_t cpu_type);

}  // namespace klcrash::async
