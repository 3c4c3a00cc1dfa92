#include "crashreporter/unwind/elf_fde_lookup.h"

#include "crashreporter/unwind/eh_frame_index.h"

klcrash_error_t klcrash_async_elf_find_fde(klcrash_async_task_t task, const klcrash_async_elf* image,
                                           uint64_t pc, klcrash_async_mobject* window,
                                           klcrash_async_dwarf_frame_reader* reader,
                                           klcrash_async_dwarf_fde_info* fde,
                                           klcrash_async_dwarf_cie_info* cie) {
    if (image->eh_frame_hdr_address == 0) {
        return KLCRASH_ENOTFOUND;
    }
    const klcrash_async_byteorder* native = klcrash_async_byteorder_native();
    klcrash_async_eh_frame_index_entry found{};
    klcrash_error_t status = klcrash_async_eh_frame_index_find(task, image->eh_frame_hdr_address,
                                                               image->eh_frame_hdr_size, pc, &found);
    uint64_t start = 0, end = 0;
    if (status == KLCRASH_ESUCCESS) {
        status = klcrash_async_dwarf_fde_extent(task, native, found.fde_address, &start, &end);
    }
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    if (start < found.eh_frame_address) {
        return KLCRASH_EINVAL;
    }
    if ((status = klcrash_async_mobject_init(window, task, start, end - start, true)) != KLCRASH_ESUCCESS) {
        return status;
    }
    // ELF images are read only at our own word size.
    klcrash_async_dwarf_frame_reader_init(reader, window, found.eh_frame_address, native, true, false);
    status = klcrash::async::klcrash_async_dwarf_fde_info_init<uint64_t>(fde, cie, reader, found.fde_address);
    if (status == KLCRASH_ESUCCESS && !(fde->pc_start <= pc && pc < fde->pc_end)) {
        status = KLCRASH_ENOTFOUND;
    }
    if (status != KLCRASH_ESUCCESS) {
        klcrash_async_mobject_free(window);
    }
    return status;
}
