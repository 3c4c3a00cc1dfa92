#pragma once

#include "crashreporter/unwind/frame_cursor.h"

// The steps every reader that works from an image's unwind tables shares: check the PC, find the
// image that holds it under the image list's reading mark, and hand both to the format-specific
// part.

namespace klcrash::async {

using image_frame_reader = klcrash_async_frame_error (*)(klcrash_async_task_t task,
                                                         const klcrash_async_image* image, uint64_t lookup_pc,
                                                         klcrash_async_unwind_cache* cache,
                                                         const klcrash_async_thread_state* current,
                                                         klcrash_async_thread_state* next);

/// KLCRASH_ASYNC_FRAME_EBADFRAME without a PC, KLCRASH_ASYNC_FRAME_ENOTSUP for PC 0 or a PC in no
/// listed image; otherwise what `reader` returns.
klcrash_async_frame_error read_frame_in_image(klcrash_async_task_t task, klcrash_async_image_list* image_list,
                                              klcrash_async_unwind_cache* cache,
                                              const klcrash_async_thread_state* current,
                                              const klcrash_async_thread_state* previous,
                                              klcrash_async_thread_state* next, image_frame_reader reader);

}  // namespace klcrash::async
