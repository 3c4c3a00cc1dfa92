/*
 * Presents an array of frames as a restartable frame source, with the caller's struct as the
 * context that holds the position, so the same frames can be walked more than once.
 */
#include "crashreporter/report/frame_array.h"

namespace {

void restart(void* context) {
    static_cast<klcrash_report_frame_array*>(context)->next = 0;
}

// At the end the position stays at count, so further calls return false until restart.
bool next(void* context, klcrash_report_frame* frame) {
    auto* array = static_cast<klcrash_report_frame_array*>(context);
    if (array->next == array->count)
        return false;
    *frame = array->frames[array->next++];
    return true;
}

}  // namespace

klcrash_report_frame_source klcrash_report_frame_array_source(klcrash_report_frame_array* array,
                                                              const klcrash_report_frame* frames,
                                                              size_t count) {
    *array = {frames, count, 0};
    return {array, restart, next};
}
