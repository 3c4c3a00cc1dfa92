/*
 * Unwinds one frame of a Mach-O image from its "__unwind_info" section. The shared image helper
 * calls read_compact_unwind_in_image with an image and a lookup address; that function maps the
 * section, finds the encoding for the address, decodes it and applies it to the current registers
 * to get the caller's. The section is mapped and released again within each call.
 */
#include "crashreporter/unwind/compact_unwind.h"
#include "crashreporter/unwind/image_frame_reader.h"

namespace {

klcrash_async_frame_error read_compact_unwind_in_image(klcrash_async_task_t task,
                                                       const klcrash_async_image* image, uint64_t lookup_pc,
                                                       klcrash_async_unwind_cache* /*cache*/,
                                                       const klcrash_async_thread_state* current,
                                                       klcrash_async_thread_state* next) {
    if (image->format != KLCRASH_ASYNC_IMAGE_MACHO) {
        return KLCRASH_ASYNC_FRAME_ENOTSUP;
    }
    const klcrash_async_macho* macho = &image->macho;
    klcrash_async_mobject section{};
    if (klcrash_async_macho_map_section(macho, "__TEXT", "__unwind_info", &section) != KLCRASH_ESUCCESS) {
        // An image without the section is no error; the status lets the cursor try its next
        // reader.
        return KLCRASH_ASYNC_FRAME_ENOTSUP;
    }
    klcrash_async_frame_error result = KLCRASH_ASYNC_FRAME_ESUCCESS;
    klcrash_async_cfe_reader reader{};
    uint64_t function_base = 0;
    uint32_t encoding = 0;
    klcrash_async_cfe_entry entry{};
    const uint64_t header = klcrash_async_image_header_address(image);
    // Each branch relies on the ones before it having passed, and all of them fall through to the
    // release below, so no branch may return early.
    if (klcrash_async_cfe_reader_init(&reader, &section, klcrash_async_macho_cpu_type(macho)) !=
        KLCRASH_ESUCCESS) {
        // Reported apart from a failed lookup: here the section itself could not be opened as
        // unwind data.
        result = KLCRASH_ASYNC_FRAME_EINVAL;
    } else if (klcrash_async_cfe_reader_find_pc(&reader, lookup_pc - header, &function_base, &encoding) !=
                   KLCRASH_ESUCCESS ||
               klcrash_async_cfe_entry_init(&entry, reader.cpu_type, encoding) != KLCRASH_ESUCCESS) {
        // Covers both an address with no entry and an encoding that cannot be decoded for this
        // CPU.
        result = KLCRASH_ASYNC_FRAME_ENOTSUP;
    } else if (entry.type == KLCRASH_ASYNC_CFE_TYPE_NONE) {
        // The address was found, but its entry carries no unwind instructions to apply.
        result = KLCRASH_ASYNC_FRAME_ENOFRAME;
    } else if (header + function_base < header) {
        // function_base is an offset from the image header, as is the address searched for: with
        // the header at 0x100000000, a pc of 0x100003F50 is looked up as 0x3F50. An offset large
        // enough to wrap the sum past zero is rejected before the address is used.
        result = KLCRASH_ASYNC_FRAME_EINVAL;
    } else if (klcrash_async_cfe_entry_apply(task, header + function_base, current, &entry, next) !=
               KLCRASH_ESUCCESS) {
        result = KLCRASH_ASYNC_FRAME_ENOFRAME;
    }
    // Reached even when the reader's init failed, which is why it starts zeroed. It goes before
    // the section it reads from.
    klcrash_async_cfe_reader_free(&reader);
    klcrash_async_mobject_free(&section);
    return result;
}

}  // namespace

klcrash_async_frame_error klcrash_async_frame_read_compact_unwind(klcrash_async_task_t task,
                                                                  klcrash_async_image_list* image_list,
                                                                  klcrash_async_unwind_cache* cache,
                                                                  const klcrash_async_thread_state* current,
                                                                  const klcrash_async_thread_state* previous,
                                                                  klcrash_async_thread_state* next) {
    return klcrash::async::read_frame_in_image(task, image_list, cache, current, previous, next,
                                               read_compact_unwind_in_image);
}
