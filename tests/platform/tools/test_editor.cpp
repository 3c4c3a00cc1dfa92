// A small text editor that the desktop tests drive through real key strokes. It starts with its
// whole text selected and mirrors its text into a file after every change, so a test can see what
// a paste or an undo did.
//
//   tavlen-test-editor --text TEXT --mirror FILE [--keylog FILE] [--ignore-copy] [--terminal]
//
// --keylog:      appends every Ctrl chord of a letter it receives ("Ctrl+Shift+V") as one line.
// --ignore-copy: Ctrl+C does nothing (only the accessibility route can read the selection).
// --terminal:    WM_CLASS "xterm"/"XTerm", and terminal keys: Ctrl+Shift+C copies, Ctrl+Shift+V
//                pastes, while Ctrl+C, Ctrl+V and Ctrl+Z do nothing.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSaveFile>

namespace {

class Editor : public QPlainTextEdit {
public:
    Editor(bool ignoreCopy, bool terminal, QString keyLog)
        : m_ignoreCopy(ignoreCopy), m_terminal(terminal), m_keyLog(std::move(keyLog)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const Qt::KeyboardModifiers chord = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        const bool control = chord == Qt::ControlModifier;
        const bool controlShift = chord == (Qt::ControlModifier | Qt::ShiftModifier);
        if ((control || controlShift) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
            logChord(controlShift, event->key());
        if (m_terminal) {
            if (controlShift && event->key() == Qt::Key_C)
                return copy();
            if (controlShift && event->key() == Qt::Key_V)
                return paste();
            if (control &&
                (event->key() == Qt::Key_C || event->key() == Qt::Key_V || event->key() == Qt::Key_Z))
                return;
        }
        if (m_ignoreCopy && event->matches(QKeySequence::Copy))
            return;
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    void logChord(bool shift, int key) const {
        QFile log(m_keyLog);
        if (m_keyLog.isEmpty() || !log.open(QIODevice::Append))
            return;
        log.write(QByteArray("Ctrl+") + (shift ? "Shift+" : "") + char('A' + (key - Qt::Key_A)) + '\n');
    }

    bool m_ignoreCopy;
    bool m_terminal;
    QString m_keyLog;
};

void mirror(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool terminal =
        std::any_of(argv, argv + argc, [](const char* arg) { return qstrcmp(arg, "--terminal") == 0; });
    if (terminal)
        qputenv("RESOURCE_NAME", "xterm");
    QApplication app(argc, argv);
    QApplication::setApplicationName(terminal ? QStringLiteral("XTerm")
                                              : QStringLiteral("Tavlen-test-editor"));

    QCommandLineParser parser;
    const QCommandLineOption textOption(QStringLiteral("text"), QStringLiteral("Initial text."),
                                        QStringLiteral("text"));
    const QCommandLineOption mirrorOption(QStringLiteral("mirror"), QStringLiteral("Mirror file."),
                                          QStringLiteral("file"));
    const QCommandLineOption keyLogOption(QStringLiteral("keylog"), QStringLiteral("Key log."),
                                          QStringLiteral("file"));
    const QCommandLineOption ignoreCopyOption(QStringLiteral("ignore-copy"),
                                              QStringLiteral("Ignore Ctrl+C."));
    const QCommandLineOption terminalOption(QStringLiteral("terminal"),
                                            QStringLiteral("Behave as a terminal."));
    parser.addOptions({textOption, mirrorOption, keyLogOption, ignoreCopyOption, terminalOption});
    parser.process(app);

    Editor editor(parser.isSet(ignoreCopyOption), terminal, parser.value(keyLogOption));
    const QString mirrorPath = parser.value(mirrorOption);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, &editor,
                     [&] { mirror(mirrorPath, editor.toPlainText()); });
    editor.setPlainText(parser.value(textOption));
    editor.selectAll();
    editor.setWindowTitle(QStringLiteral("Tavlen test editor"));
    editor.resize(480, 240);
    editor.show();
    editor.activateWindow();
    return app.exec();
}
