#pragma once

#include "crashreporter/image/elf_image.h"
#include "crashreporter/unwind/dwarf_cfi.h"

// Finds the FDE that covers a program counter in an ELF image through its ".eh_frame_hdr" index.
// Only the FDE and its CIE are mapped: in one window when they lie close together, else in two,
// since a large library shares one CIE among thousands of FDEs, far from most of them.
// Async-signal-safe.

struct klcrash_async_elf_fde {
    klcrash_async_mobject fde_window;
    klcrash_async_mobject cie_window;         // used only when the CIE lies far from the FDE
    klcrash_async_dwarf_frame_reader reader;  // reads the entries through the two windows
    klcrash_async_dwarf_fde_info fde;
    klcrash_async_dwarf_cie_info cie;
};

/// KLCRASH_ENOTFOUND when the image has no index or no FDE covers pc. `found` starts zeroed;
/// after a success the caller releases the windows with klcrash_async_elf_fde_free.
klcrash_error_t klcrash_async_elf_find_fde(klcrash_async_task_t task, const klcrash_async_elf* image,
                                           uint64_t pc, klcrash_async_elf_fde* found);
void klcrash_async_elf_fde_free(klcrash_async_elf_fde* found);
