// Owns the clipboard with the given formats, as another application would, until it is ended.
//
//   tavlen-test-clipboard-owner [--stop-on=MIME-TYPE] [--log] MIME-TYPE=FILE [MIME-TYPE=FILE ...]
//   tavlen-test-clipboard-owner --targets TARGET=FILE [TARGET=FILE ...]
//
// Prints "ready" once it owns the clipboard. With --stop-on it stops itself (SIGSTOP) when asked
// for that format, as an application that hangs part way through answering would; with --log it
// prints "asked MIME-TYPE" for every request it answers. With --targets it offers exactly these X
// targets, each answered with its file's bytes as a property of the target's own type, as a
// toolkit that names its text by X names beside MIME types does.
#include "platform/ClipboardServer.h"
#include "platform/X11Connection.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

class Content : public QMimeData {
public:
    Content(QString stopOn, bool log) : m_stopOn(std::move(stopOn)), m_log(log) {}

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        if (format == m_stopOn)
            std::raise(SIGSTOP);
        if (m_log) {
            std::printf("asked %s\n", qPrintable(format));
            std::fflush(stdout);
        }
        return QMimeData::retrieveData(format, type);
    }

private:
    QString m_stopOn;
    bool m_log;
};

// NAME=FILE: the name and the file's bytes, none when the file cannot be read.
std::optional<std::pair<QString, QByteArray>> namedFile(const QString& argument) {
    // The last '=': a MIME type may hold one (text/plain;charset=utf-8).
    const qsizetype separator = argument.lastIndexOf(QLatin1Char('='));
    QFile file(argument.mid(separator + 1));
    if (separator < 1 || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(argument));
        return std::nullopt;
    }
    return std::pair{argument.left(separator), file.readAll()};
}

std::uint32_t atomNamed(const QString& name) {
    const QByteArray latin1 = name.toLatin1();
    return X11Atoms(X11Connection::fromQt()->connection, {latin1.constData()})[0];
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool exactTargets = !arguments.isEmpty() && arguments.first() == QLatin1String("--targets");
    const QString stopFlag = QStringLiteral("--stop-on=");
    QString stopOn;
    if (!arguments.isEmpty() && arguments.first().startsWith(stopFlag))
        stopOn = arguments.takeFirst().mid(stopFlag.size());
    const bool log = !arguments.isEmpty() && arguments.first() == QLatin1String("--log");
    if (exactTargets || log)
        arguments.removeFirst();
    QList<std::pair<QString, QByteArray>> files;
    for (const QString& argument : arguments) {
        const std::optional<std::pair<QString, QByteArray>> file = namedFile(argument);
        if (!file)
            return 2;
        files << *file;
    }
    ClipboardServer server;
    if (exactTargets) {
        QList<ClipboardAnswer> answers;
        for (const auto& [name, bytes] : files) {
            const std::uint32_t atom = atomNamed(name);
            answers.append({atom, name, atom, 8, bytes});
        }
        if (!server.serve(answers))
            return 1;
    } else {
        auto* content = new Content(stopOn, log);
        for (const auto& [name, bytes] : files)
            content->setData(name, bytes);
        QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
