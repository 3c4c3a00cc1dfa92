/*
 * Stores register values with one validity bit each and answers questions about them from the
 * CPU's table, which is looked up through cpu_type whenever it is needed. Values are cut to the
 * register width on writing, while pointer_mask acts only on reading, so a signed pointer stays
 * whole in regs. Init must succeed first: with a CPU type that has no table, the functions that
 * need one abort.
 */
#include "crashreporter/thread/thread_state.h"

#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/thread/cpu_registers.h"

#include <cstdlib>

using klcrash::async::cpu_registers;
using klcrash::async::find_cpu_registers;

namespace {

// States only exist for CPUs with a table, so the lookup cannot fail for an initialised state.
const cpu_registers& registers_of(const klcrash_async_thread_state* state) {
    const cpu_registers* table = find_cpu_registers(state->cpu_type);
    if (table == nullptr) {
        abort();
    }
    return *table;
}

// Register numbers come from our own tables; one out of range is a programming error.
void check_reg(const klcrash_async_thread_state* state, uint32_t n) {
    if (n >= registers_of(state).count) {
        abort();
    }
}

uint64_t width_mask(uint64_t greg_size) {
    return greg_size == 8 ? ~uint64_t{0} : 0xFFFFFFFFu;
}

}  // namespace

klcrash_error_t klcrash_async_thread_state_init(klcrash_async_thread_state* state, int32_t cpu_type) {
    const cpu_registers* table = find_cpu_registers(cpu_type);
    // An unsupported CPU returns before the state is touched, so its old contents remain.
    if (table == nullptr) {
        return KLCRASH_ENOTSUP;
    }
    // Zeroing also makes every register invalid and pc_is_exact false.
    klcrash_async_fill_bytes(state, 0, sizeof(*state));
    state->cpu_type = cpu_type;
    state->stack_direction = KLCRASH_ASYNC_STACK_DIRECTION_DOWN;
    state->greg_size = table->greg_size;
    state->pointer_mask = ~uint64_t{0};
    return KLCRASH_ESUCCESS;
}

void klcrash_async_thread_state_set_pointer_auth(klcrash_async_thread_state* state, uint32_t address_bits) {
    // Shifting a 64-bit value by 64 is undefined in C++, so widths from 64 up get the full mask
    // directly.
    state->pointer_mask = address_bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << address_bits) - 1;
}

void klcrash_async_thread_state_copy(klcrash_async_thread_state* destination,
                                     const klcrash_async_thread_state* source) {
    klcrash_async_copy_bytes(destination, source, sizeof(*destination));
}

bool klcrash_async_thread_state_has_reg(const klcrash_async_thread_state* state, uint32_t n) {
    // Unlike get and set, an out-of-range number gives false here instead of aborting; the bound
    // also keeps the shift below 64.
    return n < klcrash_async_thread_state_max_regs && (state->valid_regs & (uint64_t{1} << n)) != 0;
}

void klcrash_async_thread_state_clear_reg(klcrash_async_thread_state* state, uint32_t n) {
    check_reg(state, n);
    // Only the validity bit goes; the old value stays in regs, and get_reg would still return it.
    state->valid_regs &= ~(uint64_t{1} << n);
}

void klcrash_async_thread_state_clear_all_regs(klcrash_async_thread_state* state) {
    state->valid_regs = 0;
}

void klcrash_async_thread_state_clear_volatile_regs(klcrash_async_thread_state* state) {
    state->valid_regs &= registers_of(state).callee_preserved;
}

// Does not consult valid_regs, so a caller that may meet an unknown register asks has_reg first.
// With a 48-bit mask, a stored LR of 0x00AB000012345678 reads as 0x12345678, but the same value in
// x0 comes back whole.
uint64_t klcrash_async_thread_state_get_reg(const klcrash_async_thread_state* state, uint32_t n) {
    check_reg(state, n);
    uint64_t value = state->regs[n] & width_mask(state->greg_size);
    if ((registers_of(state).address_regs & (uint64_t{1} << n)) != 0) {
        value &= state->pointer_mask;
    }
    return value;
}

void klcrash_async_thread_state_set_reg(klcrash_async_thread_state* state, uint32_t n, uint64_t value) {
    check_reg(state, n);
    state->regs[n] = value & width_mask(state->greg_size);
    state->valid_regs |= uint64_t{1} << n;
}

uint32_t klcrash_async_thread_state_stack_direction(const klcrash_async_thread_state* state) {
    return state->stack_direction;
}

uint64_t klcrash_async_thread_state_greg_size(const klcrash_async_thread_state* state) {
    return state->greg_size;
}

uint32_t klcrash_async_thread_state_reg_count(const klcrash_async_thread_state* state) {
    return registers_of(state).count;
}

const char* klcrash_async_thread_state_reg_name(const klcrash_async_thread_state* state, uint32_t n) {
    check_reg(state, n);
    return registers_of(state).names[n];
}

// Returns false and leaves the output alone when the register has no pair, such as rflags on
// x86-64 or pc on ARM64.
bool klcrash_async_thread_state_map_reg_to_dwarf(const klcrash_async_thread_state* state, uint32_t n,
                                                 uint64_t* dwarf) {
    const cpu_registers& table = registers_of(state);
    for (uint32_t i = 0; i < table.dwarf_count; ++i) {
        if (table.dwarf[i].reg == n) {
            *dwarf = table.dwarf[i].dwarf;
            return true;
        }
    }
    return false;
}

// The full 64-bit number is compared, so a large one cannot match by truncation. On x86-64, DWARF
// 7 gives register 2, the stack pointer.
bool klcrash_async_thread_state_map_dwarf_to_reg(const klcrash_async_thread_state* state, uint64_t dwarf,
                                                 uint32_t* n) {
    const cpu_registers& table = registers_of(state);
    for (uint32_t i = 0; i < table.dwarf_count; ++i) {
        if (table.dwarf[i].dwarf == dwarf) {
            *n = table.dwarf[i].reg;
            return true;
        }
    }
    return false;
}
