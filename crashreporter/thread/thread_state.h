#pragma once

#include "crashreporter/memory/async_error.h"

#include <cstdint>

// One thread's general registers in a CPU-neutral form with a validity mask, read and written by
// register number. Numbers 0, 1 and 2 are the program counter, frame pointer and stack pointer on
// every CPU; the rest follow per CPU:
// - ARM64 (34): 3..31 x0..x28, 32 lr, 33 cpsr.
// - ARM (17): 3..9 r0..r6, 10..14 r8..r12, 15 lr, 16 cpsr (r7 is the frame pointer).
// - x86-64 (18): 3 rax, 4 rbx, 5 rcx, 6 rdx, 7 rdi, 8 rsi, 9..16 r8..r15, 17 rflags; numbered so
//   that the compact-unwind register table (rbx 4, r12..r15 13..16, rbp 1) indexes it directly.
// Everything here is async-signal-safe.

constexpr uint32_t klcrash_async_thread_state_max_regs = 34;

enum klcrash_async_thread_stack_direction : uint32_t {
    KLCRASH_ASYNC_STACK_DIRECTION_UP = 1,
    KLCRASH_ASYNC_STACK_DIRECTION_DOWN = 2,
};

// The registers every CPU has under the same number.
enum : uint32_t {
    KLCRASH_ASYNC_REG_PC = 0,
    KLCRASH_ASYNC_REG_FP = 1,
    KLCRASH_ASYNC_REG_SP = 2,
};

struct klcrash_async_thread_state {
    int32_t cpu_type;
    uint32_t stack_direction;
    uint64_t greg_size;
    uint64_t valid_regs;
    // Applied when pc, fp, sp or lr is read: strips pointer-authentication bits on CPUs that sign
    // pointers, all ones everywhere else.
    uint64_t pointer_mask;
    // True when the PC is where the thread stopped (a signal interrupted it) rather than a return
    // address; such a frame is looked up at its PC, every other caller frame at PC - 1.
    bool pc_is_exact;
    uint64_t regs[klcrash_async_thread_state_max_regs];
};

/// ARM (12), ARM64 (0x0100000C) or x86-64 (0x01000007), else KLCRASH_ENOTSUP. All registers zero
/// and invalid, stack growing down, no pointer mask.
klcrash_error_t klcrash_async_thread_state_init(klcrash_async_thread_state* state, int32_t cpu_type);

/// Makes pc, fp, sp and lr read back as their low address_bits bits. Only for ARM64 processes
/// whose pointers are signed; the bits are the real virtual-address width.
void klcrash_async_thread_state_set_pointer_auth(klcrash_async_thread_state* state, uint32_t address_bits);

void klcrash_async_thread_state_copy(klcrash_async_thread_state* destination,
                                     const klcrash_async_thread_state* source);

bool klcrash_async_thread_state_has_reg(const klcrash_async_thread_state* state, uint32_t n);
void klcrash_async_thread_state_clear_reg(klcrash_async_thread_state* state, uint32_t n);
void klcrash_async_thread_state_clear_all_regs(klcrash_async_thread_state* state);
/// Keeps only the registers a call preserves.
void klcrash_async_thread_state_clear_volatile_regs(klcrash_async_thread_state* state);

/// A register number at or above reg_count stops the process: callers stay below it.
uint64_t klcrash_async_thread_state_get_reg(const klcrash_async_thread_state* state, uint32_t n);
void klcrash_async_thread_state_set_reg(klcrash_async_thread_state* state, uint32_t n, uint64_t value);

uint32_t klcrash_async_thread_state_stack_direction(const klcrash_async_thread_state* state);
uint64_t klcrash_async_thread_state_greg_size(const klcrash_async_thread_state* state);
uint32_t klcrash_async_thread_state_reg_count(const klcrash_async_thread_state* state);
const char* klcrash_async_thread_state_reg_name(const klcrash_async_thread_state* state, uint32_t n);

bool klcrash_async_thread_state_map_reg_to_dwarf(const klcrash_async_thread_state* state, uint32_t n,
                                                 uint64_t* dwarf);
bool klcrash_async_thread_state_map_dwarf_to_reg(const klcrash_async_thread_state* state, uint64_t dwarf,
                                                 uint32_t* n);
