// The entry point of the test programs that need no Qt.
#include <gmock/gmock.h>

#include "tests/support/run_all_tests.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    return tavlen::testing::runAllTests();
}
