/*
 * Unwinds one frame by DWARF call-frame information. The FDE comes from a section walk for Mach-O
 * or from the index for ELF; the CIE's and FDE's instructions are then run up to the lookup
 * address to give a row of register rules, and the row is applied to the current registers. ELF
 * rows can be kept in the cache, so that a later frame at the same address goes straight to the
 * last step. Mapped sections and windows have to stay until the instructions have run and are
 * released before returning.
 */
#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/unwind/dwarf_cfa_state.h"
#include "crashreporter/unwind/eh_pointer.h"
#include "crashreporter/unwind/elf_fde_lookup.h"
#include "crashreporter/unwind/image_frame_reader.h"

namespace {

using klcrash::async::dwarf_cfa_row;
using klcrash::async::dwarf_cfa_state;
using klcrash::async::gnu_ehptr_reader;

// The last step for fresh and cached rows alike. The row holds rules, not values, so one row
// serves different frames stopped at the same address.
template <typename T, typename S>
klcrash_async_frame_error step_by_row(klcrash_async_task_t task, klcrash_async_unwind_cache* cache,
                                      const dwarf_cfa_row<T, S>& row,
                                      const klcrash_async_byteorder* byteorder,
                                      const klcrash_async_thread_state* current,
                                      klcrash_async_thread_state* next) {
    // Once the row has been applied, pc_is_exact is carried into the new state, where
    // klcrash_async_frame_lookup_pc reads it on the next step: a frame interrupted by a signal is
    // looked up at its PC, another at PC - 1.
    if (klcrash::async::dwarf_cfa_row_apply(task, klcrash_async_unwind_cache_stack(cache), row, current,
                                            byteorder, next) != KLCRASH_ESUCCESS) {
        return KLCRASH_ASYNC_FRAME_ENOFRAME;
    }
    // The caller of a signal frame was interrupted, not calling.
    next->pc_is_exact = row.signal_frame;
    return KLCRASH_ASYNC_FRAME_ESUCCESS;
}

// Runs the CIE's and the FDE's instructions up to the PC, keeps the row they give in the cache
// (rows of our own word size only) and applies it.
template <typename T, typename S>
klcrash_async_frame_error unwind_with_fde(klcrash_async_task_t task,
                                          const klcrash_async_dwarf_frame_reader* reader,
                                          const klcrash_async_dwarf_fde_info& fde,
                                          const klcrash_async_dwarf_cie_info& cie, uint64_t lookup_pc,
                                          int32_t cpu_type, klcrash_async_unwind_cache* cache,
                                          const klcrash_async_thread_state* current,
                                          klcrash_async_thread_state* next) {
    dwarf_cfa_state<T, S> state;
    // No base is set on this reader, so pointers relative to text, data or function, and aligned
    // ones, give KLCRASH_ENOTSUP; absolute and pc-relative ones work.
    const gnu_ehptr_reader<T> pointers(reader->byteorder);
    const T pc = static_cast<T>(lookup_pc);
    const T start = static_cast<T>(fde.pc_start);
    // The CIE's instructions may lie in another part of the section than the FDE's.
    const klcrash_async_mobject* cie_object = klcrash_async_dwarf_frame_reader_object_for(
        reader, reader->section_address + cie.initial_instructions_offset, cie.initial_instructions_length);
    // Both programs run on the same state, and the order matters: the CIE's instructions set up
    // the rules that the FDE's then change. A failure in the first keeps the second from running.
    if (cie_object == nullptr ||
        state.eval_program(cie_object, pc, start, &cie, &pointers, reader->byteorder, cpu_type,
                           reader->section_address, cie.initial_instructions_offset,
                           cie.initial_instructions_length) != KLCRASH_ESUCCESS ||
        state.eval_program(reader->object, pc, start, &cie, &pointers, reader->byteorder, cpu_type,
                           reader->section_address, fde.instructions_offset,
                           fde.instructions_length) != KLCRASH_ESUCCESS) {
        return KLCRASH_ASYNC_FRAME_ENOTSUP;
    }
    dwarf_cfa_row<T, S> row;
    if (!state.current_row(&cie, &row)) {
        return KLCRASH_ASYNC_FRAME_ENOFRAME;
    }
    // The cache stores only rows with 64-bit addresses, so the 32-bit instantiation leaves this
    // out at compile time.
    if constexpr (sizeof(T) == sizeof(uint64_t)) {
        if (cache != nullptr) {
            // Stored before the row is applied, so it is kept even if applying it fails for this
            // frame's registers.
            klcrash_async_copy_bytes(&cache->rows.claim(lookup_pc), &row, sizeof row);
        }
    }
    return step_by_row(task, cache, row, reader->byteorder, current, next);
}

klcrash_async_frame_error unwind(klcrash_async_task_t task, const klcrash_async_dwarf_frame_reader* reader,
                                 const klcrash_async_dwarf_fde_info& fde,
                                 const klcrash_async_dwarf_cie_info& cie, uint64_t lookup_pc,
                                 int32_t cpu_type, klcrash_async_unwind_cache* cache,
                                 const klcrash_async_thread_state* current,
                                 klcrash_async_thread_state* next) {
    // The image's word size, not the reporter's, picks the instantiation, since a Mach-O image may
    // be 32-bit.
    return reader->m64 ? unwind_with_fde<uint64_t, int64_t>(task, reader, fde, cie, lookup_pc, cpu_type,
                                                            cache, current, next)
                       : unwind_with_fde<uint32_t, int32_t>(task, reader, fde, cie, lookup_pc, cpu_type,
                                                            cache, current, next);
}

// Mach-O: a linear walk of "__eh_frame", or of "__debug_frame" when there is none.
klcrash_async_frame_error read_macho(klcrash_async_task_t task, const klcrash_async_image* image,
                                     uint64_t lookup_pc, const klcrash_async_thread_state* current,
                                     klcrash_async_thread_state* next) {
    const klcrash_async_macho* macho = &image->macho;
    klcrash_async_mobject section{};
    bool debug_frame = false;
    // "__eh_frame" comes first. The flag set on the fallback tells the frame reader which of the
    // two section layouts it is parsing.
    if (klcrash_async_macho_map_section(macho, "__TEXT", "__eh_frame", &section) != KLCRASH_ESUCCESS) {
        if (klcrash_async_macho_map_section(macho, "__DWARF", "__debug_frame", &section) !=
            KLCRASH_ESUCCESS) {
            return KLCRASH_ASYNC_FRAME_ENOFRAME;
        }
        debug_frame = true;
    }
    klcrash_async_dwarf_frame_reader reader{};
    klcrash_async_dwarf_frame_reader_init(&reader, &section, klcrash_async_mobject_task_address(&section),
                                          klcrash_async_macho_byteorder(macho), macho->m64, debug_frame);
    klcrash_async_dwarf_fde_info fde{};
    klcrash_async_dwarf_cie_info cie{};
    // Stands when no FDE is found for the address.
    klcrash_async_frame_error result = KLCRASH_ASYNC_FRAME_ENOTSUP;
    if (klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, lookup_pc, &fde, &cie) == KLCRASH_ESUCCESS) {
        // Passes no cache, so rows from Mach-O images are not kept and each frame walks the
        // section again.
        result = unwind(task, &reader, fde, cie, lookup_pc, klcrash_async_macho_cpu_type(macho), nullptr,
                        current, next);
    }
    klcrash_async_mobject_free(&section);
    return result;
}

// ELF: a row kept from an earlier frame at the same PC, or the FDE from the ".eh_frame_hdr" index.
klcrash_async_frame_error read_elf(klcrash_async_task_t task, const klcrash_async_image* image,
                                   uint64_t lookup_pc, klcrash_async_unwind_cache* cache,
                                   const klcrash_async_thread_state* current,
                                   klcrash_async_thread_state* next) {
    // A hit skips the index search, the mapping and the instructions. The key is the lookup
    // address alone, with no task or image in it, so a cache fits only one address space.
    if (cache != nullptr) {
        if (const klcrash_async_dwarf_row* row = cache->rows.find(lookup_pc)) {
            return step_by_row(task, cache, *row, klcrash_async_byteorder_native(), current, next);
        }
    }
    // Zeroed because klcrash_async_elf_find_fde expects it and its release frees both windows.
    klcrash_async_elf_fde found{};
    if (klcrash_async_elf_find_fde(task, &image->elf, lookup_pc, &found) != KLCRASH_ESUCCESS) {
        // Every lookup failure, from a missing index to an unreadable entry, becomes the same
        // status, which sends the cursor on to its next reader.
        return KLCRASH_ASYNC_FRAME_ENOTSUP;
    }
    const klcrash_async_frame_error result =
        unwind(task, &found.reader, found.fde, found.cie, lookup_pc, klcrash_async_image_cpu_type(image),
               cache, current, next);
    // Has to follow the unwind, because found.reader reads the instructions through these windows.
    klcrash_async_elf_fde_free(&found);
    return result;
}

// Any format other than Mach-O is taken to be ELF.
klcrash_async_frame_error read_call_frames_in_image(klcrash_async_task_t task,
                                                    const klcrash_async_image* image, uint64_t lookup_pc,
                                                    klcrash_async_unwind_cache* cache,
                                                    const klcrash_async_thread_state* current,
                                                    klcrash_async_thread_state* next) {
    return image->format == KLCRASH_ASYNC_IMAGE_MACHO
               ? read_macho(task, image, lookup_pc, current, next)
               : read_elf(task, image, lookup_pc, cache, current, next);
}

}  // namespace

klcrash_async_frame_error klcrash_async_frame_read_dwarf(klcrash_async_task_t task,
                                                         klcrash_async_image_list* image_list,
                                                         klcrash_async_unwind_cache* cache,
                                                         const klcrash_async_thread_state* current,
                                                         const klcrash_async_thread_state* previous,
                                                         klcrash_async_thread_state* next) {
    // The helper gets `previous`, while the callback gets a lookup address already worked out and
    // does not see the callee.
    return klcrash::async::read_frame_in_image(task, image_list, cache, current, previous, next,
                                               read_call_frames_in_image);
}
