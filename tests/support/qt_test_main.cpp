// Runs GoogleTest inside a QApplication so that tests can use signals, timers, coroutines and
// widgets. Test mode keeps QStandardPaths away from the user's real files.
#include <QApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
#ifdef TAVLEN_TEST_NEEDS_DISPLAY
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "These tests drive a real X server: run them under scripts/with-desktop.sh\n");
        return EXIT_FAILURE;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QStandardPaths::setTestModeEnabled(true);
    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
