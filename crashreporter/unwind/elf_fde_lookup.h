#pragma once

#include "crashreporter/image/elf_image.h"
#include "crashreporter/unwind/dwarf_cfi.h"

// Finds the FDE that covers a program counter in an ELF image through its ".eh_frame_hdr" index.
// Only the bytes from the FDE's CIE (which always precedes it) to the FDE's end are mapped, into
// `window`, which the caller releases with klcrash_async_mobject_free after a success; `reader`
// then reads the entries through it. KLCRASH_ENOTFOUND when the image has no index or no FDE
// covers pc. Async-signal-safe.
klcrash_error_t klcrash_async_elf_find_fde(klcrash_async_task_t task, const klcrash_async_elf* image,
                                           uint64_t pc, klcrash_async_mobject* window,
                                           klcrash_async_dwarf_frame_reader* reader,
                                           klcrash_async_dwarf_fde_info* fde,
                                           klcrash_async_dwarf_cie_info* cie);
