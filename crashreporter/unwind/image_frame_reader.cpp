/*
 * Picks the image for a frame's lookup PC and lets the given reader unwind from it, passing the
 * reader's result through unchanged.
 */
#include "crashreporter/unwind/image_frame_reader.h"

namespace klcrash::async {

klcrash_async_frame_error read_frame_in_image(klcrash_async_task_t task, klcrash_async_image_list* image_list,
                                              klcrash_async_unwind_cache* cache,
                                              const klcrash_async_thread_state* current,
                                              const klcrash_async_thread_state* previous,
                                              klcrash_async_thread_state* next, image_frame_reader reader) {
    if (!klcrash_async_thread_state_has_reg(current, KLCRASH_ASYNC_REG_PC)) {
        return KLCRASH_ASYNC_FRAME_EBADFRAME;
    }
    const uint64_t lookup_pc = klcrash_async_frame_lookup_pc(current, previous);
    if (lookup_pc == 0) {
        return KLCRASH_ASYNC_FRAME_ENOTSUP;
    }
    // The mark stays set until the reader has returned, because the reader still uses the image
    // that the list handed out. The lookup and the reader call share one exit, so the mark is also
    // cleared when no image is found.
    klcrash_async_image_list_set_reading(image_list, true);
    const klcrash_async_image* image =
        klcrash_async_image_list_image_containing_address(image_list, lookup_pc);
    const klcrash_async_frame_error result =
        image == nullptr ? KLCRASH_ASYNC_FRAME_ENOTSUP : reader(task, image, lookup_pc, cache, current, next);
    klcrash_async_image_list_set_reading(image_list, false);
    return result;
}

}  // namespace klcrash::async
