// How a test program ends: ctest runs a program for each suite, and reports a run in which every
// test skipped itself (a check that this build or machine cannot make) as skipped, not passed.
#pragma once

#include <gtest/gtest.h>

namespace tavlen::testing {

// ctest's SKIP_RETURN_CODE for the suites (cmake/TestSuiteDiscovery.cmake).
inline constexpr int kAllSkippedExitCode = 77;

inline int runAllTests() {
    const int failed = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (failed == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
        return kAllSkippedExitCode;
    }
    return failed;
}

}  // namespace tavlen::testing
