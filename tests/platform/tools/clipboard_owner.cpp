// Owns the clipboard with the given formats, as another application would, until it is ended.
//
//   tavlen-test-clipboard-owner [--stop-on=MIME-TYPE] MIME-TYPE=FILE [MIME-TYPE=FILE ...]
//
// Prints "ready" once it owns the clipboard. With --stop-on it stops itself (SIGSTOP) when asked
// for that format, as an application that hangs part way through answering would.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <csignal>
#include <cstdio>

namespace {

class Content : public QMimeData {
public:
    explicit Content(QString stopOn) : m_stopOn(std::move(stopOn)) {}

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        if (format == m_stopOn)
            std::raise(SIGSTOP);
        return QMimeData::retrieveData(format, type);
    }

private:
    QString m_stopOn;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const QString stopFlag = QStringLiteral("--stop-on=");
    QString stopOn;
    if (!arguments.isEmpty() && arguments.first().startsWith(stopFlag))
        stopOn = arguments.takeFirst().mid(stopFlag.size());
    auto* content = new Content(stopOn);
    for (const QString& argument : arguments) {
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
