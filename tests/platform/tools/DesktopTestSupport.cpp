/*
 * Drives a real X desktop for the platform tests: it runs command line tools, reads selections
 * through xclip, grabs keys as a separate X client, and starts editors, terminals and clipboard
 * programs as child processes. The children report through files in temporary folders or through
 * their standard output, which the helpers poll until the expected state shows. Waits are bounded
 * by conditionTimeoutMs, and a timeout comes back as false or an empty result for the test to
 * assert on. Simulated keys go to whatever holds the focus, so a test has to wait until a launched
 * window is active before it types.
 */
#include "tests/platform/tools/DesktopTestSupport.h"

#include "platform/AccessibleSelectionReader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>

namespace desktoptest {

namespace {

// The lines a test program has printed so far, kept in `output` as they come.
QList<QByteArray> linesPrinted(QProcess& process, QByteArray& output) {
    // Each read takes the bytes out of the process, so they are gathered in `output`; otherwise a
    // line split over two reads would be lost. The last element is what follows the final newline,
    // which may be an unfinished line.
    output += process.readAllStandardOutput();
    return output.split('\n');
}

bool waitUntilPrinted(QProcess& process, QByteArray& output, const QByteArray& line) {
    return QTest::qWaitFor([&] { return linesPrinted(process, output).contains(line); }, conditionTimeoutMs);
}

}  // namespace

QString testEditorPath() {
    return QStringLiteral(TAVLEN_TEST_EDITOR);
}

QString clipboardOwnerPath() {
    return QStringLiteral(TAVLEN_TEST_CLIPBOARD_OWNER);
}

QString clipboardManagerPath() {
    return QStringLiteral(TAVLEN_TEST_CLIPBOARD_MANAGER);
}

// Blocks without running the test's event loop, so signals caused by the tool arrive only once the
// caller waits. A program that cannot start, crashes, times out or exits with another code than 0
// gives false.
bool runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(conditionTimeoutMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

std::optional<QByteArray> readClipboardTarget(const QString& target) {
    return readSelectionTarget(QStringLiteral("clipboard"), target);
}

std::optional<QByteArray> readSelectionTarget(const QString& selection, const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection, QStringLiteral("-o"),
                                          QStringLiteral("-t"), target});
    // Keeps the event loop running, unlike runTool: when the test process itself owns the
    // selection, it has to answer xclip's request during this wait.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, conditionTimeoutMs))
        return std::nullopt;
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return xclip.readAllStandardOutput();
}

QMap<QString, QByteArray> selectionTargets(const QString& selection) {
    // These targets belong to the selection protocol and carry no content, so they are left out of
    // the result.
    const QStringList protocol{QStringLiteral("TARGETS"), QStringLiteral("TIMESTAMP"),
                               QStringLiteral("MULTIPLE"), QStringLiteral("SAVE_TARGETS")};
    QMap<QString, QByteArray> targets;
    // A failed read becomes an empty array, which splits into one empty name that the loop skips.
    // The result is then an empty map.
    const QList<QByteArray> names =
        readSelectionTarget(selection, QStringLiteral("TARGETS")).value_or(QByteArray()).split('\n');
    for (const QByteArray& name : names) {
        const QString target = QString::fromLatin1(name);
        if (target.isEmpty() || protocol.contains(target))
            continue;
        if (const std::optional<QByteArray> answer = readSelectionTarget(selection, target))
            targets.insert(target, *answer);
    }
    return targets;
}

// A file that is missing reads as empty, so callers can poll before a child process has created
// it.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

OtherXClient::OtherXClient() : m_connection(xcb_connect(nullptr, nullptr)) {}

// The server drops a client's grabs when its connection closes, so a temporary OtherXClient holds
// its grab only until the end of the statement.
OtherXClient::~OtherXClient() {
    xcb_disconnect(m_connection);
}

bool OtherXClient::grab(std::uint32_t keysym, std::uint16_t modifiers) {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    // Both ends of the range count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
    if (!map)
        return false;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t keycode = 0;
    // The reply is one flat list with keysyms_per_keycode entries for each key. With 7 per key and
    // a lowest keycode of 8, index 15 belongs to keycode 8 + 15 / 7 = 10. The first match ends the
    // loop.
    for (int i = 0; i < count * map->keysyms_per_keycode && keycode == 0; ++i) {
        if (keysyms[i] == keysym)
            keycode = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
    }
    std::free(map);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // A key that another client has grabbed with the same modifiers comes back as an error.
    // Checking waits for the server, so a successful grab is in force when this returns.
    xcb_generic_error_t* error =
        xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 0, root, modifiers, keycode,
                                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool grabbed = keycode != 0 && error == nullptr;
    std::free(error);
    return grabbed;
}

bool OtherXClient::grabKeyboard() {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // A refusal, for instance because another client has the keyboard, comes as a status in the
    // reply and not as an error, so both the reply and its status are tested.
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        m_connection,
        xcb_grab_keyboard(m_connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return grabbed;
}

void OtherXClient::releaseKeyboard() {
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    // A round trip: the server answers only after it has dealt with the ungrab before it, so keys
    // that another client sends from now on are no longer this client's.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

LaunchedWindow::LaunchedWindow(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment)
    : m_process(std::make_unique<QProcess>()) {
    // Error messages of the program appear in the test's own output. The channel mode and the
    // environment take effect only if set before start.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setProcessEnvironment(environment);
    m_process->start(program, arguments);
}

LaunchedWindow::~LaunchedWindow() {
    close();
}

// The focus often sits on a child of the top-level window, so this climbs from the focused window
// through its parents until it meets `window` or the root. A focus that is no window ends the
// climb as well, since the query for its parent fails.
bool holdsKeyboardFocus(X11WindowId window) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return false;
    xcb_get_input_focus_reply_t* focusReply =
        xcb_get_input_focus_reply(x11->connection, xcb_get_input_focus(x11->connection), nullptr);
    xcb_window_t node = focusReply ? focusReply->focus : XCB_NONE;
    std::free(focusReply);
    while (node != XCB_NONE && node != x11->root) {
        if (node == window)
            return true;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(x11->connection, xcb_query_tree(x11->connection, node), nullptr);
        node = tree ? tree->parent : XCB_NONE;
        std::free(tree);
    }
    return false;
}

// An active window counts only if it belongs to the launched process and also holds the keyboard
// focus, because keys follow the focus and not the active mark.
std::optional<X11WindowId> LaunchedWindow::waitUntilActive() {
    const ActiveWindow windows;
    std::optional<X11WindowId> found;
    const bool appeared = QTest::qWaitFor(
        [&] {
            const std::optional<X11WindowId> active = windows.current();
            if (active && windows.processId(*active) == static_cast<std::uint32_t>(m_process->processId()) &&
                holdsKeyboardFocus(*active))
                found = active;
            // A program that has ended cannot show a window any more, so the wait stops early;
            // `found` is then still empty and the caller gets nullopt.
            return found.has_value() || m_process->state() == QProcess::NotRunning;
        },
        conditionTimeoutMs);
    return appeared ? found : std::nullopt;
}

// Does nothing once the program has ended, so a test may close the window early and the
// destructor's call returns at once.
void LaunchedWindow::close() {
    if (m_process->state() == QProcess::NotRunning)
        return;
    // Killed, not asked: an editor with unsaved changes would ask whether to save them.
    m_process->kill();
    m_process->waitForFinished(conditionTimeoutMs);
}

namespace {

// The folder is shared by the editors of one test process and goes away when it exits. The counter
// keeps their files apart: editor-1.txt, then editor-2.txt.
QString newMirrorPath() {
    static QTemporaryDir folder;
    static int count = 0;
    return folder.filePath(QStringLiteral("editor-%1.txt").arg(++count));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

}  // namespace

// The arguments for m_window use m_mirror, so the class must declare m_mirror first. The key log
// lies beside the mirror, as in editor-1.txt.keys.
TestEditor::TestEditor(const QString& text, const QStringList& flags)
    : m_mirror(newMirrorPath()),
      m_window(testEditorPath(),
               QStringList{QStringLiteral("--text"), text, QStringLiteral("--mirror"), m_mirror,
                           QStringLiteral("--keylog"), m_mirror + QStringLiteral(".keys")} +
                   flags) {}

QStringList TestEditor::keyLog() const {
    return readFile(m_mirror + QStringLiteral(".keys")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool TestEditor::waitForText(const QString& expected) const {
    return QTest::qWaitFor([&] { return text() == expected; }, conditionTimeoutMs);
}

ThirdPartyEditor::ThirdPartyEditor(const QString& text)
    : m_file(m_folder.filePath(QStringLiteral("document.txt"))) {
    // The document has to exist before the editor starts, as it is opened from the command line.
    writeFile(m_file, text.toUtf8());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Settings, data and caches go to the test's own folder, so neither the user's preferences nor
    // an earlier run can change how the editor behaves.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), m_folder.filePath(QString::fromLatin1(variable)));
    // Without --disable-server a running instance could take over the file, and the window would
    // not belong to the process that waitUntilActive looks for.
    m_window = std::make_unique<LaunchedWindow>(
        QStringLiteral("mousepad"), QStringList{QStringLiteral("--disable-server"), m_file}, environment);
}

bool ThirdPartyEditor::selectAll(const QString& expected) {
    // The editor may still be loading its file when its window appears: select again until the
    // accessibility bus reports the whole text as selected.
    return QTest::qWaitFor(
        [&] {
            return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")}) &&
                   QCoro::waitFor(AccessibleSelectionReader::readSelection(
                       static_cast<std::uint32_t>(m_window->processId()))) == expected;
        },
        conditionTimeoutMs);
}

// Saves once and then polls the file, since the key press returns before the editor has written
// it.
bool ThirdPartyEditor::saveAndWaitForText(const QString& expected) {
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+s")}) &&
           QTest::qWaitFor([&] { return readFile(m_file) == expected; }, conditionTimeoutMs);
}

TerminalWithShell::TerminalWithShell(const QString& terminal, const QString& line, const QStringList& options)
    : m_line(line) {
    const QString script = m_folder.filePath(QStringLiteral("shell.sh"));
    // $1 is the folder and $2 the line to show. Each interrupt adds an empty line to `interrupts`.
    // IFS= and -r keep blanks and backslashes as typed, and a read that fails writes nothing while
    // the loop goes on.
    writeFile(script, R"(trap 'echo >> "$1/interrupts"' INT
printf '%s\n' "$2"
while :; do IFS= read -r typed && printf '%s\n' "$typed" >> "$1/read"; done
)");
    // The terminal takes everything after -e as the command to run, so its own options have to
    // come before that.
    m_window = std::make_unique<LaunchedWindow>(
        terminal,
        options + QStringList{QStringLiteral("-geometry"), QStringLiteral("80x10"), QStringLiteral("-e"),
                              QStringLiteral("sh"), script, m_folder.path(), line});
}

// Keeps the id for selectLineWithMouse, which returns false as long as no window has been found.
std::optional<X11WindowId> TerminalWithShell::waitUntilActive() {
    m_id = m_window->waitUntilActive();
    return m_id;
}

// Three clicks select the whole row with its line end, so for the line "abc" the selection must
// hold "abc" and a newline. `selection` names the X selection to read.
bool TerminalWithShell::selectLineWithMouse(const QString& selection) {
    // The first row, whatever the font: the shell may not have printed it yet, so click again
    // until it is there.
    return m_id && QTest::qWaitFor(
                       [&] {
                           return runTool(QStringLiteral("xdotool"),
                                          {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                           QString::number(*m_id), QStringLiteral("20"), QStringLiteral("6"),
                                           QStringLiteral("click"), QStringLiteral("--repeat"),
                                           QStringLiteral("3"), QStringLiteral("1")}) &&
                                  readSelectionTarget(selection, QStringLiteral("UTF8_STRING")) ==
                                      (m_line + QLatin1Char('\n')).toUtf8();
                       },
                       conditionTimeoutMs);
}

// Empty lines are dropped, so pressing Enter on an empty prompt leaves no trace here.
QStringList TerminalWithShell::linesRead() const {
    return readFile(m_folder.filePath(QStringLiteral("read"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool TerminalWithShell::waitForLinesRead(const QStringList& lines) const {
    return QTest::qWaitFor([&] { return linesRead() == lines; }, conditionTimeoutMs);
}

// The script's trap writes one newline per interrupt, so counting them gives the number; no file
// yet means 0.
int TerminalWithShell::interrupts() const {
    return int(readFile(m_folder.filePath(QStringLiteral("interrupts"))).count(QLatin1Char('\n')));
}

ClipboardOwner::ClipboardOwner(const QList<std::pair<QString, QByteArray>>& formats, const QString& stopOn,
                               Offers offers) {
    QStringList arguments;
    if (offers == Offers::exactTargets)
        arguments << QStringLiteral("--targets");
    if (!stopOn.isEmpty())
        arguments << QStringLiteral("--stop-on=") + stopOn;
    if (offers == Offers::mimeTypes)
        arguments << QStringLiteral("--log");
    // Files are named by number because a format such as text/plain holds a slash. The first
    // format is passed as text/plain=, followed by the path of file 1.
    int index = 0;
    for (const auto& [format, bytes] : formats) {
        const QString path = m_folder.filePath(QString::number(++index));
        writeFile(path, bytes);
        arguments << format + QLatin1Char('=') + path;
    }
    m_process.start(clipboardOwnerPath(), arguments);
}

// SIGKILL also ends a process held by stop(), which would not act on a polite request to quit
// until it was resumed.
ClipboardOwner::~ClipboardOwner() {
    m_process.kill();
    m_process.waitForFinished(conditionTimeoutMs);
}

// A stopped owner keeps its X connection and thus the selection, but answers no request: the
// picture of a program that hangs. The signal may take effect a little later, which isStopped can
// tell.
void ClipboardOwner::stop() {
    ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
}

bool ClipboardOwner::isStopped() const {
    // The state follows the name in parentheses, which may itself hold spaces.
    const QString status = readFile(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    // For "123 (my app) T 1" this skips the last parenthesis and the blank and takes "T", the
    // state of a process stopped by a signal. If the process is gone the text is empty and the
    // result is false.
    return status.mid(status.lastIndexOf(QLatin1Char(')')) + 2, 1) == QLatin1String("T");
}

void ClipboardOwner::resume() {
    ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
}

bool ClipboardOwner::waitUntilReady() {
    return waitUntilPrinted(m_process, m_output, "ready");
}

// Counts from the start of the program, so an earlier request satisfies it at once. To catch a
// further one, compare timesAsked before and after.
bool ClipboardOwner::waitUntilAsked(const QString& format) {
    return QTest::qWaitFor([&] { return timesAsked(format) > 0; }, conditionTimeoutMs);
}

qsizetype ClipboardOwner::timesAsked(const QString& format) {
    // Whole lines are compared, so a request for text/plain;charset=utf-8 does not count for
    // text/plain.
    return outputLines().count("asked " + format.toUtf8());
}

QList<QByteArray> ClipboardOwner::outputLines() {
    return linesPrinted(m_process, m_output);
}

ClipboardManager::ClipboardManager() {
    m_process.start(clipboardManagerPath(), {});
}

ClipboardManager::~ClipboardManager() {
    m_process.kill();
    m_process.waitForFinished(conditionTimeoutMs);
}

// Lines read during this wait stay in m_output, so outputLines still returns them later.
bool ClipboardManager::waitUntilReady() {
    return waitUntilPrinted(m_process, m_output, "ready");
}

QList<QByteArray> ClipboardManager::outputLines() {
    return linesPrinted(m_process, m_output);
}

QByteArray pngBytes() {
    QImage image(23, 17, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        // Colours differ from pixel to pixel, so a shifted or cropped copy shows. Red reaches 22 *
        // 11 = 242 and green 16 * 13 = 208; x * y can reach 352 and is wrapped to stay below 256.
        // Alpha 200 makes a lost alpha channel visible too.
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 11, y * 13, (x * y) % 256, 200));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace desktoptest
