#pragma once

#include "crashreporter/memory/mobject.h"
#include "crashreporter/thread/thread_state.h"

#include <cstdint>

// The compact unwind format of Mach-O images ("__TEXT","__unwind_info"): a two-level index from
// function offsets to 32-bit encodings, each of which describes how one function's frame is
// laid out. The reader finds the encoding for a program counter; an entry is one encoding
// decoded for a CPU, and applying it to a thread state gives the caller's registers.
// Async-signal-safe.

struct klcrash_async_cfe_reader {
    const klcrash_async_mobject* object;
    int32_t cpu_type;
    const klcrash_async_byteorder* byteorder;
    uint32_t version;
    uint32_t common_encodings_offset;
    uint32_t common_encodings_count;
    uint32_t personality_offset;
    uint32_t personality_count;
    uint32_t index_offset;
    uint32_t index_count;
};

enum klcrash_async_cfe_type : uint32_t {
    KLCRASH_ASYNC_CFE_TYPE_FRAME_PTR = 1,           // registers saved below the frame pointer
    KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_IMMD = 2,      // stack size in the encoding
    KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_INDIRECT = 3,  // stack size in the function's code
    KLCRASH_ASYNC_CFE_TYPE_DWARF = 4,               // described by an FDE in "__eh_frame"
    KLCRASH_ASYNC_CFE_TYPE_NONE = 5,                // no unwind information
};

constexpr uint32_t klcrash_async_cfe_reg_none = 0x7FFFFFFF;
constexpr uint32_t klcrash_async_cfe_max_registers = 10;

struct klcrash_async_cfe_entry {
    klcrash_async_cfe_type type;
    int32_t cpu_type;
    // Frame pointer: (signed) offset of the saved registers from it; frameless: stack size, or
    // the offset of the size's immediate in the function; DWARF: the FDE's section offset.
    uint64_t stack_offset;
    uint32_t stack_adjust;  // frameless indirect: added to the immediate
    uint32_t return_address_register;
    uint32_t register_count;
    uint32_t registers[klcrash_async_cfe_max_registers];  // thread-state numbers, in save order
};

/// x86, x86-64 or ARM64 (else KLCRASH_ENOTSUP); a header outside the section gives KLCRASH_EINVAL,
/// a version other than 1 KLCRASH_ENOTSUP.
klcrash_error_t klcrash_async_cfe_reader_init(klcrash_async_cfe_reader* reader,
                                              const klcrash_async_mobject* object, int32_t cpu_type);

/// Finds the encoding of the function holding pc (an offset from the image header).
/// KLCRASH_ENOTFOUND below the first function or at or above the index's end; KLCRASH_EINVAL
/// when a table leaves the section.
klcrash_error_t klcrash_async_cfe_reader_find_pc(const klcrash_async_cfe_reader* reader, uint64_t pc,
                                                 uint64_t* function_base, uint32_t* encoding);
void klcrash_async_cfe_reader_free(klcrash_async_cfe_reader* reader);

klcrash_error_t klcrash_async_cfe_entry_init(klcrash_async_cfe_entry* entry, int32_t cpu_type,
                                             uint32_t encoding);
void klcrash_async_cfe_entry_free(klcrash_async_cfe_entry* entry);

/// The x86 frameless register permutation of count registers (numbers 1..6, in save order).
uint32_t klcrash_async_cfe_register_encode_permutation(const uint32_t* registers, uint32_t count);
klcrash_error_t klcrash_async_cfe_register_decode_permutation(uint32_t permutation, uint32_t count,
                                                              uint32_t* registers);

/// The caller's registers. KLCRASH_ENOTSUP for DWARF and no-information entries.
klcrash_error_t klcrash_async_cfe_entry_apply(klcrash_async_task_t task, uint64_t function_address,
                                              const klcrash_async_thread_state* thread_state,
                                              const klcrash_async_cfe_entry* entry,
                                              klcrash_async_thread_state* new_thread_state);
