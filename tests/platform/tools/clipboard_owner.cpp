// Owns the clipboard with the given formats, as another application would, until it is ended.
//
//   tavlen-test-clipboard-owner MIME-TYPE=FILE [MIME-TYPE=FILE ...]
//
// Prints "ready" once it owns the clipboard.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    auto* content = new QMimeData;
    for (const QString& argument : app.arguments().mid(1)) {
        const qsizetype separator = argument.indexOf(QLatin1Char('='));
        QFile file(argument.mid(separator + 1));
        if (separator < 1 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(argument));
            return 2;
        }
        content->setData(argument.left(separator), file.readAll());
    }
    QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
