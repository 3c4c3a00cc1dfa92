/*
 * Looks up the call-frame entry for a program counter in an ELF image and leaves it parsed, with
 * its memory still mapped. The index names a candidate FDE, map_fde_and_cie maps it together with
 * its CIE, and only the parsed range decides whether the candidate really covers the pc. The
 * reader inside the result points at the windows beside it, so the result must stay at one address
 * while the reader is in use. A failed lookup leaves no window for the caller to release.
 */
#include "crashreporter/unwind/elf_fde_lookup.h"

#include "crashreporter/unwind/eh_frame_index.h"

namespace {

// A CIE this close to its FDE is mapped in one window with it: one probe of a few pages costs
// less than a second window.
constexpr uint64_t shared_window_limit = 64 * 1024;

// Maps the CIE at `address` whole.
klcrash_error_t map_cie(klcrash_async_task_t task, uint64_t address, klcrash_async_mobject* window) {
    // An entry's size is known only from its own header, so its end is read from the task before
    // the window is made. The fourth output matters only for an FDE.
    uint64_t end = 0, unused = 0;
    const klcrash_error_t status =
        klcrash_async_dwarf_eh_entry_span(task, klcrash_async_byteorder_native(), address, &end, &unused);
    return status != KLCRASH_ESUCCESS
               ? status
               : klcrash_async_mobject_init(window, task, address, end - address, true);
}

// Maps the FDE at fde_address and its CIE, in one window or two.
klcrash_error_t map_fde_and_cie(klcrash_async_task_t task, uint64_t eh_frame_address, uint64_t fde_address,
                                klcrash_async_elf_fde* found) {
    uint64_t fde_end = 0, cie_address = 0;
    klcrash_error_t status = klcrash_async_dwarf_eh_entry_span(task, klcrash_async_byteorder_native(),
                                                               fde_address, &fde_end, &cie_address);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // In ".eh_frame" an FDE refers back to its CIE, so the CIE has to lie between the section's
    // start and the FDE. This also makes the distance from the CIE to the FDE's end span both
    // entries.
    if (cie_address < eh_frame_address || cie_address >= fde_address) {
        return KLCRASH_EINVAL;
    }
    // A CIE at 0x1000 and an FDE ending at 0x1430 give 0x430 bytes and share a window. With the
    // FDE ending at 0x21000 the span is 0x20000, above the limit of 0x10000, and two windows are
    // made.
    if (fde_end - cie_address <= shared_window_limit) {
        return klcrash_async_mobject_init(&found->fde_window, task, cie_address, fde_end - cie_address, true);
    }
    if ((status = klcrash_async_mobject_init(&found->fde_window, task, fde_address, fde_end - fde_address,
                                             true)) != KLCRASH_ESUCCESS) {
        return status;
    }
    if ((status = map_cie(task, cie_address, &found->cie_window)) != KLCRASH_ESUCCESS) {
        // The caller returns at once when this function fails, so the first window has to be
        // released here.
        klcrash_async_mobject_free(&found->fde_window);
        return status;
    }
    // Set only in the two-window case, where fde_window does not hold the CIE.
    found->reader.cie_object = &found->cie_window;
    return KLCRASH_ESUCCESS;
}

}  // namespace

klcrash_error_t klcrash_async_elf_find_fde(klcrash_async_task_t task, const klcrash_async_elf* image,
                                           uint64_t pc, klcrash_async_elf_fde* found) {
    if (image->eh_frame_hdr_address == 0) {
        return KLCRASH_ENOTFOUND;
    }
    klcrash_async_eh_frame_index_entry entry{};
    klcrash_error_t status = klcrash_async_eh_frame_index_find(task, image->eh_frame_hdr_address,
                                                               image->eh_frame_hdr_size, pc, &entry);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // ELF images are read only at our own word size.
    klcrash_async_dwarf_frame_reader_init(&found->reader, &found->fde_window, entry.eh_frame_address,
                                          klcrash_async_byteorder_native(), true, false);
    if ((status = map_fde_and_cie(task, entry.eh_frame_address, entry.fde_address, found)) !=
        KLCRASH_ESUCCESS) {
        return status;
    }
    status = klcrash::async::klcrash_async_dwarf_fde_info_init<uint64_t>(&found->fde, &found->cie,
                                                                         &found->reader, entry.fde_address);
    // The index gives the last FDE that begins at or below pc, which may end before it. For an FDE
    // covering 0x1000 up to but not including 0x1040, a pc of 0x1050 lies in a gap and is not
    // found.
    if (status == KLCRASH_ESUCCESS && !(found->fde.pc_start <= pc && pc < found->fde.pc_end)) {
        status = KLCRASH_ENOTFOUND;
    }
    if (status != KLCRASH_ESUCCESS) {
        klcrash_async_elf_fde_free(found);
    }
    return status;
}

// Frees both windows even when one window held both entries, which is why `found` has to start
// zeroed.
void klcrash_async_elf_fde_free(klcrash_async_elf_fde* found) {
    klcrash_async_mobject_free(&found->fde_window);
    klcrash_async_mobject_free(&found->cie_window);
}
