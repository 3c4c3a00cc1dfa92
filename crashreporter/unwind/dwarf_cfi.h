#pragma once

#include "crashreporter/memory/mobject.h"
#include "crashreporter/memory/task_memory.h"

#include <cstdint>

// DWARF call-frame information: the common information entries (CIE) and frame description
// entries (FDE) of an exception-frame section (".eh_frame", "__eh_frame") or a debug-frame
// section ("__debug_frame"), and the walk that finds the FDE covering a program counter.
// Offsets are relative to the section's task address. Templates take the image's address width
// (uint32_t or uint64_t). Async-signal-safe.

struct klcrash_async_dwarf_cie_info {
    uint64_t cie_offset;  // of the content after the length field
    uint64_t cie_length;
    uint64_t cie_id;
    uint8_t cie_version;
    uint8_t address_size;  // version 4 only
    uint8_t segment_size;  // version 4 only
    uint64_t code_alignment_factor;
    int64_t data_alignment_factor;
    uint64_t return_address_register;
    bool has_eh_augmentation;  // the augmentation string begins with "z"
    bool has_lsda_encoding;
    uint8_t lsda_encoding;
    bool has_personality_address;
    uint64_t personality_address;
    bool has_pointer_encoding;
    uint8_t pointer_encoding;
    bool signal_frame;  // the frames it describes were interrupted by a signal, not calls
    uint64_t initial_instructions_offset;
    uint64_t initial_instructions_length;
};

struct klcrash_async_dwarf_fde_info {
    uint64_t fde_offset;  // of the content after the length field
    uint64_t fde_length;
    uint64_t cie_offset;  // of the CIE's length field
    uint64_t pc_start;
    uint64_t pc_end;
    uint64_t instructions_offset;
    uint64_t instructions_length;
};

// The section's entries are read through `object`, which may cover only the part of the
// section a lookup needs, and `cie_object` when set: a second part that holds CIEs lying apart
// from the FDEs. `section_address` is where the section itself starts.
struct klcrash_async_dwarf_frame_reader {
    const klcrash_async_mobject* object;
    const klcrash_async_mobject* cie_object;
    uint64_t section_address;
    const klcrash_async_byteorder* byteorder;
    bool m64;
    bool debug_frame;
};

void klcrash_async_dwarf_frame_reader_init(klcrash_async_dwarf_frame_reader* reader,
                                           const klcrash_async_mobject* object, uint64_t section_address,
                                           const klcrash_async_byteorder* byteorder, bool m64,
                                           bool debug_frame);

/// The reader's object that holds [address, address + length), or null.
const klcrash_async_mobject* klcrash_async_dwarf_frame_reader_object_for(
    const klcrash_async_dwarf_frame_reader* reader, uint64_t address, uint64_t length);

namespace klcrash::async {

template <typename T>
class gnu_ehptr_reader;

/// Parses the CIE whose length field is at task address `address`. KLCRASH_EINVAL for malformed
/// data (a bad id or version, fields past its end), KLCRASH_ENOTSUP for an augmentation other than
/// "z...".
template <typename T>
klcrash_error_t klcrash_async_dwarf_cie_info_init(klcrash_async_dwarf_cie_info* info,
                                                  const klcrash_async_dwarf_frame_reader* reader,
                                                  const gnu_ehptr_reader<T>* pointers, uint64_t address);

/// Parses the FDE whose length field is at `address`, and its CIE into `cie`.
template <typename T>
klcrash_error_t klcrash_async_dwarf_fde_info_init(klcrash_async_dwarf_fde_info* info,
                                                  klcrash_async_dwarf_cie_info* cie,
                                                  const klcrash_async_dwarf_frame_reader* reader,
                                                  uint64_t address);

}  // namespace klcrash::async

/// Walks the entries from `offset` to the first FDE whose range holds pc. KLCRASH_ENOTFOUND at
/// a zero terminator or the end of the object; a malformed FDE on the way is returned.
klcrash_error_t klcrash_async_dwarf_frame_reader_find_fde(const klcrash_async_dwarf_frame_reader* reader,
                                                          uint64_t offset, uint64_t pc,
                                                          klcrash_async_dwarf_fde_info* fde,
                                                          klcrash_async_dwarf_cie_info* cie);

/// Where the exception-frame entry at `address` ends, read straight from the task, and for an FDE
/// where its CIE starts (0 for a CIE). KLCRASH_EINVAL for a zero length or a CIE pointer that
/// leads before the address space.
klcrash_error_t klcrash_async_dwarf_eh_entry_span(klcrash_async_task_t task,
                                                  const klcrash_async_byteorder* byteorder, uint64_t address,
                                                  uint64_t* end, uint64_t* cie_address);
