/*
 * Decodes a 32-bit compact-unwind encoding into an entry that klcrash_async_cfe_entry_apply can
 * use, and converts register permutations to and from numbers. Init clears the entry and picks the
 * ARM64 or x86 decoder by CPU type; bits 24..27 then choose the frame kind, and lower bits give a
 * size or offset and the saved registers. Registers are listed from the lowest stack address up,
 * since apply finds each value by its index. An entry is usable only if init succeeded, because
 * fields may be set before an error.
 */
#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/thread/cpu_registers.h"
#include "crashreporter/unwind/compact_unwind.h"

namespace {

namespace mach = klcrash::mach;
constexpr uint32_t none = klcrash_async_cfe_reg_none;
constexpr uint32_t max_permuted_registers = 6;

// Compact-unwind register numbers 0..6 to thread-state numbers; 32-bit x86 has no thread state
// here, so its entries decode but are never applied.
constexpr uint32_t x86_registers[] = {none, 6, 5, 4, 8, 7, 1};
// Maps 1..6 to rbx, r12, r13, r14, r15 and rbp; index 0 marks a slot without a register.
constexpr uint32_t x86_64_registers[] = {none, 4, 13, 14, 15, 16, 1};

void append(klcrash_async_cfe_entry* entry, uint32_t reg) {
    if (entry->register_count < klcrash_async_cfe_max_registers) {
        entry->registers[entry->register_count++] = reg;
    }
}

// The callee-saved pairs an ARM64 encoding lists, from the lowest address up.
void append_arm64_pairs(klcrash_async_cfe_entry* entry, uint32_t encoding) {
    using klcrash::async::arm64_reg::x19;
    static constexpr struct {
        uint32_t bit;
        uint32_t high;
    } pairs[] = {{0x10, x19 + 9}, {0x08, x19 + 7}, {0x04, x19 + 5}, {0x02, x19 + 3}, {0x01, x19 + 1}};
    // The higher register of a pair lies at the lower address. Bits 0x03 give x22, x21, x20, x19,
    // which in a frame-pointer entry sit at fp - 32, -24, -16 and -8.
    for (const auto& pair : pairs) {
        if ((encoding & pair.bit) != 0) {
            append(entry, pair.high);
            append(entry, pair.high - 1);
        }
    }
}

klcrash_error_t init_arm64(klcrash_async_cfe_entry* entry, uint32_t encoding) {
    switch ((encoding >> 24) & 0xF) {
        case 0:
            entry->type = KLCRASH_ASYNC_CFE_TYPE_NONE;
            return KLCRASH_ESUCCESS;
        case 2:
            entry->type = KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_IMMD;
            // The size is in 16-byte units: 0x02002001 holds 2, so 32 bytes, plus the pair x20,
            // x19.
            entry->stack_offset = ((encoding >> 12) & 0xFFF) * 16;
            entry->return_address_register = klcrash::async::arm64_reg::lr;
            append_arm64_pairs(entry, encoding);
            return KLCRASH_ESUCCESS;
        case 3:
            entry->type = KLCRASH_ASYNC_CFE_TYPE_DWARF;
            entry->stack_offset = encoding & 0xFFFFFF;
            return KLCRASH_ESUCCESS;
        case 4:
            entry->type = KLCRASH_ASYNC_CFE_TYPE_FRAME_PTR;
            append_arm64_pairs(entry, encoding);
            // Has to come after the pairs are appended, because it depends on their count.
            entry->stack_offset = static_cast<uint64_t>(-8 * static_cast<int64_t>(entry->register_count));
            return KLCRASH_ESUCCESS;
        default:
            return KLCRASH_ENOTSUP;
    }
}

klcrash_error_t init_x86(klcrash_async_cfe_entry* entry, uint32_t encoding, uint64_t pointer_size,
                         const uint32_t* table) {
    switch ((encoding >> 24) & 0xF) {
        case 0:
            entry->type = KLCRASH_ASYNC_CFE_TYPE_NONE;
            return KLCRASH_ESUCCESS;
        case 1:
            entry->type = KLCRASH_ASYNC_CFE_TYPE_FRAME_PTR;
            entry->stack_offset =
                static_cast<uint64_t>(-static_cast<int64_t>(((encoding >> 16) & 0xFF) * pointer_size));
            // Each three-bit group is one stack slot, lowest address first. A zero group before a
            // used one adds a placeholder, so later registers keep their slots; the loop stops
            // once only zeros remain. On x86-64, 0x11 gives rbx, then r12.
            for (uint32_t bits = encoding & 0x7FFF; bits != 0; bits >>= 3) {
                // The table ends at index 6, so 7 would read past it.
                if ((bits & 7) > 6) {
                    return KLCRASH_EINVAL;
                }
                append(entry, table[bits & 7]);
            }
            return KLCRASH_ESUCCESS;
        case 2:
        case 3: {
            const bool immediate = ((encoding >> 24) & 0xF) == 2;
            entry->type =
                immediate ? KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_IMMD : KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_INDIRECT;
            // The immediate form counts words, while the indirect form holds a byte offset into
            // the function and must not be scaled. On x86-64, 0x02030400 gives 3 * 8 = 24 bytes
            // and one saved register, rbx.
            entry->stack_offset = ((encoding >> 16) & 0xFF) * (immediate ? pointer_size : 1);
            if (!immediate) {
                entry->stack_adjust = static_cast<uint32_t>(((encoding >> 13) & 7) * pointer_size);
            }
            const uint32_t count = (encoding >> 10) & 7;
            uint32_t decoded[max_permuted_registers] = {};
            // A count of 7 fits in the three bits but is refused by this call, so the loop below
            // stays inside decoded, and the values 1..6 are valid table indexes.
            const klcrash_error_t status =
                klcrash_async_cfe_register_decode_permutation(encoding & 0x3FF, count, decoded);
            if (status != KLCRASH_ESUCCESS) {
                return status;
            }
            for (uint32_t i = 0; i < count; ++i) {
                append(entry, table[decoded[i]]);
            }
            return KLCRASH_ESUCCESS;
        }
        case 4:
            entry->type = KLCRASH_ASYNC_CFE_TYPE_DWARF;
            entry->stack_offset = encoding & 0xFFFFFF;
            return KLCRASH_ESUCCESS;
        default:
            return KLCRASH_ENOTSUP;
    }
}

}  // namespace

klcrash_error_t klcrash_async_cfe_entry_init(klcrash_async_cfe_entry* entry, int32_t cpu_type,
                                             uint32_t encoding) {
    klcrash_async_fill_bytes(entry, 0, sizeof(*entry));
    entry->cpu_type = cpu_type;
    // Zero would name the program counter, so absence needs its own value.
    entry->return_address_register = none;
    switch (cpu_type) {
        case mach::kCpuTypeArm64:
            return init_arm64(entry, encoding);
        case mach::kCpuTypeX86_64:
            return init_x86(entry, encoding, 8, x86_64_registers);
        case mach::kCpuTypeX86:
            return init_x86(entry, encoding, 4, x86_registers);
        default:
            return KLCRASH_ENOTSUP;
    }
}

void klcrash_async_cfe_entry_free(klcrash_async_cfe_entry* entry) {
    entry->register_count = 0;
}

// The permutation numbers each register by its rank among the registers 1..6 not yet used, in
// mixed radix: 6 choices for the first, 5 for the second, and so on (count 5 and 6 share a
// layout because the sixth register is forced).
uint32_t klcrash_async_cfe_register_encode_permutation(const uint32_t* registers, uint32_t count) {
    // Zero is no error signal, as ascending registers such as {1, 2} also encode to 0.
    if (count == 0 || count > max_permuted_registers) {
        return 0;
    }
    uint32_t ranks[max_permuted_registers] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t smaller_before = 0;
        for (uint32_t j = 0; j < i; ++j) {
            smaller_before += registers[j] < registers[i] ? 1 : 0;
        }
        // Registers must be distinct and within 1..6. For {2, 4, 1} the ranks are 1, 4 - 1 - 1 = 2
        // and 0, which count 3 packs as 20 * 1 + 4 * 2 + 0 = 28.
        ranks[i] = registers[i] - 1 - smaller_before;
    }
    switch (count) {
        case 1:
            return ranks[0];
        case 2:
            return 5 * ranks[0] + ranks[1];
        case 3:
            return 20 * ranks[0] + 4 * ranks[1] + ranks[2];
        case 4:
            return 60 * ranks[0] + 12 * ranks[1] + 3 * ranks[2] + ranks[3];
        default:
            return 120 * ranks[0] + 24 * ranks[1] + 6 * ranks[2] + 2 * ranks[3] + ranks[4];
    }
}

klcrash_error_t klcrash_async_cfe_register_decode_permutation(uint32_t permutation, uint32_t count,
                                                              uint32_t* registers) {
    if (count > max_permuted_registers) {
        return KLCRASH_EINVAL;
    }
    uint32_t ranks[max_permuted_registers] = {};
    uint32_t p = permutation;
    switch (count) {
        case 6:
        case 5:
            // For six registers ranks[5] stays 0, which picks the one register left over.
            ranks[0] = p / 120, ranks[1] = (p % 120) / 24, ranks[2] = (p % 24) / 6, ranks[3] = (p % 6) / 2,
            ranks[4] = p % 2;
            break;
        case 4:
            ranks[0] = p / 60, ranks[1] = (p % 60) / 12, ranks[2] = (p % 12) / 3, ranks[3] = p % 3;
            break;
        case 3:
            ranks[0] = p / 20, ranks[1] = (p % 20) / 4, ranks[2] = p % 4;
            break;
        case 2:
            ranks[0] = p / 5, ranks[1] = p % 5;
            break;
        case 1:
            ranks[0] = p;
            break;
        default:
            break;
    }
    bool used[max_permuted_registers + 1] = {};
    for (uint32_t i = 0; i < count; ++i) {
        // The (rank + 1)-th smallest register number not yet taken.
        uint32_t remaining = ranks[i];
        uint32_t reg = 1;
        for (; reg <= max_permuted_registers; ++reg) {
            // The short-circuit counts down on free registers only. Code 28 with count 3 has ranks
            // 1, 2, 0, giving 2, then 4 (the third of 1, 3, 4, 5, 6), then 1.
            if (!used[reg] && remaining-- == 0) {
                break;
            }
        }
        // Only the first rank can be too large, since remainders bound the others: 720 with count
        // 5 gives 720 / 120 = 6, one past the last choice. So registers is still unwritten on this
        // return.
        if (reg > max_permuted_registers) {
            return KLCRASH_EINVAL;
        }
        used[reg] = true;
        registers[i] = reg;
    }
    return KLCRASH_ESUCCESS;
}
