#pragma once

#include "crashreporter/memory/mobject.h"
#include "crashreporter/thread/thread_state.h"

#include <cstdint>

// DWARF location expressions as call-frame rules use them: a stack machine of 100 values of the
// image's address width T (S is its signed form). Async-signal-safe.

namespace klcrash::async {

constexpr uint32_t dwarf_expression_stack_size = 100;

/// Evaluates the length expression bytes at address + offset (inside object) with
/// initial_values pushed first, in order; result is the top of the stack at the end.
/// KLCRASH_ENOTSUP for opcodes outside the call-frame subset, KLCRASH_EINVAL for malformed
/// expressions, an empty final stack or a zero divisor, KLCRASH_EINTERNAL for stack overflow or a
/// missing arithmetic operand, KLCRASH_ENOTFOUND for a register the thread state lacks.
template <typename T, typename S>
klcrash_error_t klcrash_async_dwarf_expression_eval(const klcrash_async_mobject* object,
                                                    klcrash_async_task_t task,
                                                    const klcrash_async_thread_state* thread_state,
                                                    const klcrash_async_byteorder* byteorder,
                                                    uint64_t address, uint64_t offset, uint64_t length,
                                                    const T* initial_values, uint32_t initial_count,
                                                    T* result);

}  // namespace klcrash::async
