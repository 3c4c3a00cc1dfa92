// Asks whether a panel shows tray items, as the program's tray question does, from a process
// without a GUI application: the question must need nothing of Qt's X connection, which is gone
// once the program's application has ended. Prints "yes" or "no".
//
//   tavlen-test-tray-question
#include <QCoreApplication>

#include <cstdio>

#include "platform/TrayHost.h"

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    std::puts(trayHostRuns() ? "yes" : "no");
    return 0;
}
