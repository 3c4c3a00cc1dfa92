// A small text editor that the desktop tests drive through real key strokes. It starts with its
// whole text selected and mirrors its text into a file after every change, so a test can see what
// a paste or an undo did.
//
//   tavlen-test-editor --text TEXT --mirror FILE [--keylog FILE] [--ignore-copy] [--terminal]
//                      [--paste-leaving-answer]
//
// --keylog:      appends every Ctrl chord of a letter it receives ("Ctrl+Shift+V") as one line.
// --ignore-copy: Ctrl+C does nothing (only the accessibility route can read the selection).
// --terminal:    WM_CLASS "qterminal"/"QTerminal", and the keys of a terminal with clipboard
//                keys: Ctrl+Shift+C copies, Ctrl+Shift+V pastes, while Ctrl+C, Ctrl+V and Ctrl+Z do
//                nothing; its selected text is the primary selection. (The tests run xterm and
//                urxvt themselves.)
// --paste-leaving-answer: Ctrl+V reads the clipboard's text itself and leaves the owner's answer
//                where the owner wrote it, as some older programs do, so that the owner never sees
//                its text taken.
#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace {

// Asks for the clipboard's text on the editor's own window and inserts the answer when it comes,
// without deleting the property it came in.
class AnswerLeavingPaste : public QAbstractNativeEventFilter {
public:
    explicit AnswerLeavingPaste(QPlainTextEdit& editor) : m_editor(editor) {
        if (const std::optional<X11Connection> x11 = X11Connection::fromQt())
            m_atoms = X11Atoms(x11->connection, {"CLIPBOARD", "UTF8_STRING", "TAVLEN_TEST_PASTE"});
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    void start() {
        const std::optional<X11Connection> x11 = X11Connection::fromQt();
        xcb_convert_selection(x11->connection, static_cast<xcb_window_t>(m_editor.winId()),
                              m_atoms[clipboard], m_atoms[utf8], m_atoms[property], XCB_CURRENT_TIME);
        xcb_flush(x11->connection);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (eventType != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_selection_notify_event_t*>(message);
        if (notify->requestor != m_editor.winId() || notify->property != m_atoms[property])
            return false;
        const std::optional<X11Connection> x11 = X11Connection::fromQt();
        xcb_get_property_reply_t* answer =
            xcb_get_property_reply(x11->connection,
                                   xcb_get_property(x11->connection, 0, notify->requestor, notify->property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                   nullptr);
        if (answer) {
            m_editor.insertPlainText(
                QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(answer)),
                                  xcb_get_property_value_length(answer)));
            std::free(answer);
        }
        return true;
    }

private:
    enum Atom : std::size_t { clipboard, utf8, property };
    QPlainTextEdit& m_editor;
    X11Atoms m_atoms;
};

class Editor : public QPlainTextEdit {
public:
    Editor(bool ignoreCopy, bool terminal, bool pasteLeavingAnswer, QString keyLog)
        : m_ignoreCopy(ignoreCopy), m_terminal(terminal), m_keyLog(std::move(keyLog)) {
        if (pasteLeavingAnswer)
            m_answerLeavingPaste.emplace(*this);
    }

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
        if (m_answerLeavingPaste && event->matches(QKeySequence::Paste))
            return m_answerLeavingPaste->start();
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
    std::optional<AnswerLeavingPaste> m_answerLeavingPaste;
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
        qputenv("RESOURCE_NAME", "qterminal");
    QApplication app(argc, argv);
    QApplication::setApplicationName(terminal ? QStringLiteral("QTerminal")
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
    const QCommandLineOption pasteLeavingAnswerOption(
        QStringLiteral("paste-leaving-answer"), QStringLiteral("Leave the clipboard's answer in place."));
    parser.addOptions(
        {textOption, mirrorOption, keyLogOption, ignoreCopyOption, terminalOption, pasteLeavingAnswerOption});
    parser.process(app);

    Editor editor(parser.isSet(ignoreCopyOption), terminal, parser.isSet(pasteLeavingAnswerOption),
                  parser.value(keyLogOption));
    const QString mirrorPath = parser.value(mirrorOption);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, &editor,
                     [&] { mirror(mirrorPath, editor.toPlainText()); });
    editor.setPlainText(parser.value(textOption));
    editor.selectAll();
    // A terminal makes what is selected in it the primary selection.
    if (terminal)
        QGuiApplication::clipboard()->setText(editor.toPlainText(), QClipboard::Selection);
    editor.setWindowTitle(QStringLiteral("Tavlen test editor"));
    editor.resize(480, 240);
    editor.show();
    editor.activateWindow();
    return app.exec();
}
