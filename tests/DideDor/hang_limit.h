// How long a test's wait gives up after. Only a hang ever takes it, however slow or busy the
// machine is, and it ends the wait before ctest's limit of 300 seconds ends the whole program, so
// the failure names what was awaited.
#pragma once

#include <chrono>

namespace didedor::testing {

inline constexpr auto kHangLimit = std::chrono::seconds(240);

}  // namespace didedor::testing
