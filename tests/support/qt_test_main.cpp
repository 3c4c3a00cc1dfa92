// Runs GoogleTest inside a QApplication so that tests can use signals, timers, coroutines and
// widgets. Test mode keeps QStandardPaths away from the user's real files.
#include <QApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>

#include "tests/support/run_all_tests.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    // ctest lists the tests of every program before it runs any, also where no display is set:
    // listing never starts Qt.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
#ifdef TAVLEN_TEST_NEEDS_DISPLAY
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(
            stderr,
            "Not run: DISPLAY is not set, and these tests drive a real X server. Run them inside the "
            "private test desktop: scripts/with-desktop.sh ctest --test-dir build/debug -L desktop\n");
        return EXIT_FAILURE;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    return tavlen::testing::runAllTests();
}
