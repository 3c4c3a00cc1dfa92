#pragma once

namespace klcrash::test {

// The thread sanitizer takes every signal first and runs the program's handler later, from a
// context of its own, so a thread the report writer stops under it shows no frames of its code.
// It also keeps state for every thread it saw created, and a thread made with clone() directly
// hangs in its runtime. It makes vfork() a fork(), so the parent never waits for its child. A
// descriptor that one thread reads while another closes it and opens a file at its number is a
// race to it (the program's, which a test may stand for), and its report changes how the
// process ends.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerRelaysSignals = true;
inline constexpr bool kSanitizerRunsRawCloneThreads = false;
inline constexpr bool kSanitizerKeepsVfork = false;
inline constexpr bool kSanitizerLetsAThreadsDescriptorBeTaken = false;
#else
inline constexpr bool kSanitizerRelaysSignals = false;
inline constexpr bool kSanitizerRunsRawCloneThreads = true;
inline constexpr bool kSanitizerKeepsVfork = true;
inline constexpr bool kSanitizerLetsAThreadsDescriptorBeTaken = true;
#endif

}  // namespace klcrash::test
