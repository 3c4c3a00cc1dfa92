#pragma once

#include "crashreporter/image/image_list.h"
#include "crashreporter/thread/thread_state.h"

#include <cstdint>

// Walks a thread's stack one frame at a time from a thread state. Each step asks frame readers in
// turn for the caller's registers: the return address of a call that landed outside every image
// (first frame only), compact unwind, then DWARF call-frame information, then the frame-pointer
// chain. The first `next` yields the starting state itself; KLCRASH_ASYNC_FRAME_ENOFRAME
// marks the normal end of the stack. Async-signal-safe; a cursor belongs to one thread.
//
// Frames after the first that a signal did not interrupt hold return addresses, which may lie
// past the end of their function (a call to a function that never returns); readers look them
// up at PC - 1. Frames keep the PC as read.
//
// Nothing allocates: a DWARF step keeps two rule states and an expression stack on the calling
// thread's stack, about 7 KiB, so a signal stack that runs the cursor needs room for it.

enum klcrash_async_frame_error : int32_t {
    KLCRASH_ASYNC_FRAME_ESUCCESS = 0,
    KLCRASH_ASYNC_FRAME_EUNKNOWN = 1,
    KLCRASH_ASYNC_FRAME_ENOFRAME = 2,   // no frames are available
    KLCRASH_ASYNC_FRAME_EBADFRAME = 3,  // corrupted frame
    KLCRASH_ASYNC_FRAME_ENOTSUP = 4,
    KLCRASH_ASYNC_FRAME_EINVAL = 5,
    KLCRASH_ASYNC_FRAME_EINTERNAL = 6,
    KLCRASH_ASYNC_FRAME_EBADREG = 7,  // invalid register
};

/// A constant text for any code, including codes outside the table.
const char* klcrash_async_frame_error_text(int32_t code);

/// Computes the caller of `current` into `next`. `previous` is the frame below `current` (its
/// callee), null while unwinding the first frame.
using klcrash_async_frame_reader = klcrash_async_frame_error (*)(klcrash_async_task_t task,
                                                                 klcrash_async_image_list* image_list,
                                                                 const klcrash_async_thread_state* current,
                                                                 const klcrash_async_thread_state* previous,
                                                                 klcrash_async_thread_state* next);

/// The first frame's caller when its PC lies in no image, as after a call through a null or
/// garbage function pointer: the return address the call left (on the stack or in the link
/// register), when that lies in an image. KLCRASH_ASYNC_FRAME_ENOTSUP for every other frame.
klcrash_async_frame_error klcrash_async_frame_read_stray_pc(klcrash_async_task_t task,
                                                            klcrash_async_image_list* image_list,
                                                            const klcrash_async_thread_state* current,
                                                            const klcrash_async_thread_state* previous,
                                                            klcrash_async_thread_state* next);
klcrash_async_frame_error klcrash_async_frame_read_compact_unwind(klcrash_async_task_t task,
                                                                  klcrash_async_image_list* image_list,
                                                                  const klcrash_async_thread_state* current,
                                                                  const klcrash_async_thread_state* previous,
                                                                  klcrash_async_thread_state* next);
klcrash_async_frame_error klcrash_async_frame_read_dwarf(klcrash_async_task_t task,
                                                         klcrash_async_image_list* image_list,
                                                         const klcrash_async_thread_state* current,
                                                         const klcrash_async_thread_state* previous,
                                                         klcrash_async_thread_state* next);
klcrash_async_frame_error klcrash_async_frame_read_frame_pointer(klcrash_async_task_t task,
                                                                 klcrash_async_image_list* image_list,
                                                                 const klcrash_async_thread_state* current,
                                                                 const klcrash_async_thread_state* previous,
                                                                 klcrash_async_thread_state* next);

/// The address a reader looks `current` up at: its PC for the first frame and for frames a
/// signal interrupted, PC - 1 for return addresses.
uint64_t klcrash_async_frame_lookup_pc(const klcrash_async_thread_state* current,
                                       const klcrash_async_thread_state* previous);

struct klcrash_async_frame_cursor {
    klcrash_async_task_t task;
    klcrash_async_image_list* image_list;
    uint32_t depth;
    klcrash_async_thread_state previous_frame;
    klcrash_async_thread_state current_frame;
};

klcrash_error_t klcrash_async_frame_cursor_init(klcrash_async_frame_cursor* cursor, klcrash_async_task_t task,
                                                const klcrash_async_thread_state* thread_state,
                                                klcrash_async_image_list* image_list);

/// Moves to the next frame with the default readers (stray PC, compact unwind, DWARF, frame
/// pointer).
klcrash_async_frame_error klcrash_async_frame_cursor_next(klcrash_async_frame_cursor* cursor);
klcrash_async_frame_error klcrash_async_frame_cursor_next_with_readers(
    klcrash_async_frame_cursor* cursor, const klcrash_async_frame_reader* readers, uint32_t count);

/// The address to look the current frame up at, for unwind tables and symbols alike: the PC of
/// the first frame and of interrupted frames, PC - 1 for return addresses.
uint64_t klcrash_async_frame_cursor_lookup_pc(const klcrash_async_frame_cursor* cursor);

/// A register of the current frame; KLCRASH_ENOTSUP when the frame does not know it.
klcrash_error_t klcrash_async_frame_cursor_get_reg(const klcrash_async_frame_cursor* cursor, uint32_t n,
                                                   uint64_t* value);
const char* klcrash_async_frame_cursor_reg_name(const klcrash_async_frame_cursor* cursor, uint32_t n);
uint32_t klcrash_async_frame_cursor_reg_count(const klcrash_async_frame_cursor* cursor);

void klcrash_async_frame_cursor_free(klcrash_async_frame_cursor* cursor);
