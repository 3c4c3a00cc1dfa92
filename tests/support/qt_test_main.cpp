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
    // They make windows, grab keys, type, take the clipboard and write keyring items: on the
    // user's own display and session bus they would do so in the user's applications.
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty() || display != qgetenv("TAVLEN_TEST_DESKTOP")) {
        std::fprintf(stderr,
                     "Not run: %s, and these tests drive the X server and the keyring of the display they "
                     "run on. Run them inside the private test desktop: scripts/with-desktop.sh ctest "
                     "--test-dir build/debug -L desktop\n",
                     display.isEmpty() ? "DISPLAY is not set" : "DISPLAY is not the private test desktop's");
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
