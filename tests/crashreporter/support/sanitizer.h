#pragma once

namespace klcrash::test {

// The thread sanitizer takes every signal first and runs the program's handler later, from a
// context of its own, so a thread the report writer stops under it shows no frames of its code.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerRelaysSignals = true;
#else
inline constexpr bool kSanitizerRelaysSignals = false;
#endif

}  // namespace klcrash::test
