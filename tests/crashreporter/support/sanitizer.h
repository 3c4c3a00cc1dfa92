#pragma once

namespace klcrash::test {

// The thread sanitizer takes every signal first and runs the program's handler later, from a
// context of its own, so a thread the report writer stops under it shows no frames of its code.
// It also keeps state for every thread it saw created, and a thread made with clone() directly
// hangs in its runtime. It makes vfork() a fork(), so the parent never waits for its child.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerRelaysSignals = true;
inline constexpr bool kSanitizerRunsRawCloneThreads = false;
inline constexpr bool kSanitizerKeepsVfork = false;
#else
inline constexpr bool kSanitizerRelaysSignals = false;
inline constexpr bool kSanitizerRunsRawCloneThreads = true;
inline constexpr bool kSanitizerKeepsVfork = true;
#endif

}  // namespace klcrash::test
