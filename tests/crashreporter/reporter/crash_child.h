#pragma once

#include <string_view>

// What the crash child and the test that reads its reports agree on.
namespace klcrash::test {

inline constexpr const char* kCrashChildIdentifier = "com.example/crash-child";
inline constexpr std::string_view kCrashChildCustomData("custom\0data", 11);

}  // namespace klcrash::test
