#pragma once

#include "platform/ActiveWindow.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>

struct xcb_connection_t;

// Helpers for tests that drive the real X server of scripts/with-desktop.sh. Waits are on
// conditions, with timeouts generous enough for a slow two-core machine.
namespace desktoptest {

inline constexpr int conditionTimeoutMs = 20000;

// The test programs built beside the tests.
QString testEditorPath();
QString clipboardOwnerPath();
QString clipboardManagerPath();

// Runs a command-line tool (xdotool, xmodmap) to its end; true when it exited with status 0.
bool runTool(const QString& program, const QStringList& arguments);

// Reads one target of the clipboard through xclip while this process keeps serving its own events
// (it may be the clipboard's owner). None when xclip finds no such target.
std::optional<QByteArray> readClipboardTarget(const QString& target);
// The same of another selection ("primary").
std::optional<QByteArray> readSelectionTarget(const QString& selection, const QString& target);

// Every content target a selection ("clipboard", "primary") offers now and answers, with its bytes;
// the targets that describe the selection or act on it are left out.
QMap<QString, QByteArray> selectionTargets(const QString& selection = QStringLiteral("clipboard"));

QString readFile(const QString& path);

// Whether the X server's keyboard focus is on the window or inside it: only then do typed keys
// reach it.
bool holdsKeyboardFocus(X11WindowId window);

// Another X client with key grabs of its own, as another application would hold them. Its grabs
// end with it.
class OtherXClient {
public:
    OtherXClient();
    ~OtherXClient();
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    // Grabs the key of the keysym with exactly these X modifiers; false when X refused.
    bool grab(std::uint32_t keysym, std::uint16_t modifiers);
    // Takes the whole keyboard, as an open menu of another application does, until released.
    bool grabKeyboard();
    // Returns once the server has let the keyboard go.
    void releaseKeyboard();

private:
    xcb_connection_t* m_connection;
};

// A program with a window, ended when this object goes. waitUntilActive() returns its top-level
// window once the window manager made it the active one.
class LaunchedWindow {
public:
    LaunchedWindow(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~LaunchedWindow();

    std::optional<X11WindowId> waitUntilActive();
    void close();
    qint64 processId() const { return m_process->processId(); }

private:
    std::unique_ptr<QProcess> m_process;
};

// The test editor with its whole text selected, mirroring its text into a file. Flags:
// --ignore-copy, --terminal, --paste-leaving-answer (see tools/test_editor.cpp).
class TestEditor {
public:
    explicit TestEditor(const QString& text, const QStringList& flags = {});

    // The Ctrl chords the editor saw in terminal mode, in order ("Ctrl+Shift+C", "Ctrl+Z", ...).
    QStringList keyLog() const;

    std::optional<X11WindowId> waitUntilActive() { return m_window.waitUntilActive(); }
    void close() { m_window.close(); }
    QString text() const { return readFile(m_mirror); }
    bool waitForText(const QString& expected) const;

private:
    QString m_mirror;
    LaunchedWindow m_window;
};

// A terminal emulator from the distribution (xterm, urxvt), started with `options`, whose shell
// prints `line`, then writes each line it reads to a file and notes each interrupt (SIGINT) it gets
// in another: what the keys the terminal is sent do to the program that runs in it.
class TerminalWithShell {
public:
    TerminalWithShell(const QString& terminal, const QString& line, const QStringList& options = {});

    std::optional<X11WindowId> waitUntilActive();
    // Selects the printed line with a triple click, as a user does, until the terminal has made
    // it the `selection` ("primary", or "clipboard" for an xterm told to), with its line break.
    bool selectLineWithMouse(const QString& selection = QStringLiteral("primary"));
    // The lines the shell has read, and whether it reads `line` (and nothing else) in time.
    QStringList linesRead() const;
    bool waitForLinesRead(const QStringList& lines) const;
    int interrupts() const;

private:
    QTemporaryDir m_folder;
    QString m_line;
    std::unique_ptr<LaunchedWindow> m_window;
    std::optional<X11WindowId> m_id;
};

// A third-party editor from the distribution (mousepad) on a file of its own, with private
// settings. Its text is read back by saving the file with Ctrl+S.
class ThirdPartyEditor {
public:
    explicit ThirdPartyEditor(const QString& text);

    std::optional<X11WindowId> waitUntilActive() { return m_window->waitUntilActive(); }
    // Selects the whole text with Ctrl+A, until the editor reports it selected.
    bool selectAll(const QString& expected);
    // Sends Ctrl+S and waits until the saved file holds the expected text.
    bool saveAndWaitForText(const QString& expected);

private:
    QTemporaryDir m_folder;
    QString m_file;
    std::unique_ptr<LaunchedWindow> m_window;
};

// Another application owning the clipboard with the given formats, for as long as it lives.
class ClipboardOwner {
public:
    // MIME types, which Qt offers with the X text targets it derives from text/plain, or exactly
    // the X targets named, each answered with its bytes.
    enum class Offers { mimeTypes, exactTargets };

    // With `stopOn`, the owner stops itself (SIGSTOP) when asked for that format.
    explicit ClipboardOwner(const QList<std::pair<QString, QByteArray>>& formats, const QString& stopOn = {},
                            Offers offers = Offers::mimeTypes);
    ~ClipboardOwner();
    bool waitUntilReady();
    // Returns once the owner has been asked for the MIME type; false if it never was.
    bool waitUntilAsked(const QString& format);
    // How often it has been asked for the MIME type so far.
    qsizetype timesAsked(const QString& format);
    // Stops the owner (SIGSTOP), as a hung application: it answers nothing from now on.
    void stop();
    // Whether it is stopped (by `stop` or by itself), and letting it go on again.
    bool isStopped() const;
    void resume();

private:
    // What it printed so far, line by line.
    QList<QByteArray> outputLines();

    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_output;
};

// The desktop's clipboard manager (tools/clipboard_manager.cpp), for as long as it lives: an
// application that ends hands it the clipboard it holds.
class ClipboardManager {
public:
    ClipboardManager();
    ~ClipboardManager();
    bool waitUntilReady();
    // What it printed so far, line by line ("saved 3" for each clipboard it took over).
    QList<QByteArray> outputLines();

private:
    QProcess m_process;
    QByteArray m_output;
};

// A small PNG image whose bytes an application would not produce by re-encoding by chance.
QByteArray pngBytes();

}  // namespace desktoptest
