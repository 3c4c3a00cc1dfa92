// A copy of the app reduced to its single-instance guard, for the tests: the first copy prints
// "primary" and then one line per request it receives ("activate", "url <url>"); a later copy hands
// its arguments over and ends.
//
//   tavlen-test-instance SOCKET-PATH [URL...]
#include "app/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    tavlen::SingleInstanceGuard guard(arguments.value(1));
    tavlen::enforceSingleInstance(guard, arguments.mid(2));

    const auto say = [](const QByteArray& line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    };
    QObject::connect(&guard, &tavlen::SingleInstanceGuard::activationRequested, [&] { say("activate"); });
    QObject::connect(&guard, &tavlen::SingleInstanceGuard::urlReceived,
                     [&](const QUrl& url) { say("url " + url.toEncoded()); });
    say("primary");
    return app.exec();
}
