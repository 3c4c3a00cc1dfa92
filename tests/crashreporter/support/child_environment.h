#pragma once

#include <string>
#include <vector>

namespace klcrash::test {

// The environment for a child program whose crashes a test reads: this process's own, with the
// sanitizer runtime, when there is one, told to leave the fault signals to the crash reporter,
// as a program without it would.
std::vector<std::string> child_environment();

}  // namespace klcrash::test
