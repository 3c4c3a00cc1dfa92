/*
 * Holds constant register tables for ARM64, ARM and x86-64 and looks one up by Mach CPU type. A
 * register number is an index into the names, a bit position in both masks and the first member of
 * each DWARF pair, so all of these must change together with the numbering in thread_state.h. The
 * tables are constant data, so a lookup needs no allocation or lock, and the pointer it returns
 * stays good for the life of the process.
 */
#include "crashreporter/thread/cpu_registers.h"

#include "crashreporter/image/mach_cpu.h"

namespace klcrash::async {
namespace {

constexpr uint64_t bit(uint32_t n) {
    return uint64_t{1} << n;
}

// Both ends are included: bits(0, 2) is 1 | 2 | 4 = 7, and bits(22, 31) covers x19..x28 on ARM64.
// No number may exceed 63, the top bit of the mask.
constexpr uint64_t bits(uint32_t first, uint32_t last) {
    uint64_t mask = 0;
    for (uint32_t n = first; n <= last; ++n) {
        mask |= bit(n);
    }
    return mask;
}

const char* const arm64_names[] = {"pc",  "fp",  "sp",  "x0",  "x1",  "x2",  "x3",  "x4",  "x5",
                                   "x6",  "x7",  "x8",  "x9",  "x10", "x11", "x12", "x13", "x14",
                                   "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                   "x24", "x25", "x26", "x27", "x28", "lr",  "cpsr"};

// x0..x28 are DWARF 0..28, fp 29, lr 30, sp 31; the pc has no DWARF number.
constexpr dwarf_register_pair arm64_dwarf[] = {
    {3, 0},   {4, 1},   {5, 2},   {6, 3},   {7, 4},   {8, 5},   {9, 6},   {10, 7},
    {11, 8},  {12, 9},  {13, 10}, {14, 11}, {15, 12}, {16, 13}, {17, 14}, {18, 15},
    {19, 16}, {20, 17}, {21, 18}, {22, 19}, {23, 20}, {24, 21}, {25, 22}, {26, 23},
    {27, 24}, {28, 25}, {29, 26}, {30, 27}, {31, 28}, {1, 29},  {32, 30}, {2, 31},
};

const char* const arm_names[] = {"pc", "r7", "sp", "r0",  "r1",  "r2",  "r3", "r4",  "r5",
                                 "r6", "r8", "r9", "r10", "r11", "r12", "lr", "cpsr"};

constexpr dwarf_register_pair arm_dwarf[] = {
    {3, 0},  {4, 1},  {5, 2},   {6, 3},   {7, 4},   {8, 5},  {9, 6},   {1, 7},
    {10, 8}, {11, 9}, {12, 10}, {13, 11}, {14, 12}, {2, 13}, {15, 14}, {0, 15},
};

const char* const x86_64_names[] = {"rip", "rbp", "rsp", "rax", "rbx", "rcx", "rdx", "rdi", "rsi",
                                    "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rflags"};

// The System V numbering: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8..r15, then the return
// address column, which is the instruction pointer.
constexpr dwarf_register_pair x86_64_dwarf[] = {
    {3, 0},  {6, 1},   {5, 2},   {4, 3},   {8, 4},   {7, 5},   {1, 6},   {2, 7},  {9, 8},
    {10, 9}, {11, 10}, {12, 11}, {13, 12}, {14, 13}, {15, 14}, {16, 15}, {0, 16},
};

// PC, SP and LR are in no callee_preserved mask, so after
// klcrash_async_thread_state_clear_volatile_regs they count as unknown until set again. The count
// has to equal the length of the names array, since bounds checks rely on it before indexing.
constexpr cpu_registers tables[] = {
    {mach::kCpuTypeArm64, 8, 34, arm64_names, bits(22, 31) | bit(1), bits(0, 2) | bit(32), arm64_dwarf,
     sizeof(arm64_dwarf) / sizeof(arm64_dwarf[0])},
    // r4, r5, r6 (3..9 hold r0..r6), r7 (1), r8, r10, r11 (10, 12, 13).
    {mach::kCpuTypeArm, 4, 17, arm_names, bits(7, 9) | bit(1) | bit(10) | bit(12) | bit(13),
     bits(0, 2) | bit(15), arm_dwarf, sizeof(arm_dwarf) / sizeof(arm_dwarf[0])},
    // rbx, rbp, r12..r15.
    {mach::kCpuTypeX86_64, 8, 18, x86_64_names, bit(4) | bit(1) | bits(13, 16), bits(0, 2), x86_64_dwarf,
     sizeof(x86_64_dwarf) / sizeof(x86_64_dwarf[0])},
};

}  // namespace

const cpu_registers* find_cpu_registers(int32_t cpu_type) {
    for (const cpu_registers& table : tables) {
        if (table.cpu_type == cpu_type) {
            return &table;
        }
    }
    return nullptr;
}

}  // namespace klcrash::async
