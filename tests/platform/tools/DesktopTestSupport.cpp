#include "tests/platform/tools/DesktopTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace desktoptest {

QString testEditorPath() {
    return QStringLiteral(TAVLEN_TEST_EDITOR);
}

QString clipboardOwnerPath() {
    return QStringLiteral(TAVLEN_TEST_CLIPBOARD_OWNER);
}

bool runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(conditionTimeoutMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

std::optional<QByteArray> readClipboardTarget(const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-o"), QStringLiteral("-t"), target});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, conditionTimeoutMs))
        return std::nullopt;
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return xclip.readAllStandardOutput();
}

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

LaunchedWindow::LaunchedWindow(const QString& program, const QStringList& arguments)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(program, arguments);
}

LaunchedWindow::~LaunchedWindow() {
    close();
}

std::optional<X11WindowId> LaunchedWindow::waitUntilActive() {
    const ActiveWindow windows;
    std::optional<X11WindowId> found;
    const bool appeared = QTest::qWaitFor(
        [&] {
            const std::optional<X11WindowId> active = windows.current();
            if (active && windows.processId(*active) == static_cast<std::uint32_t>(m_process->processId()))
                found = active;
            return found.has_value() || m_process->state() == QProcess::NotRunning;
        },
        conditionTimeoutMs);
    return appeared ? found : std::nullopt;
}

void LaunchedWindow::close() {
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(conditionTimeoutMs))
        m_process->kill();
    m_process->waitForFinished(conditionTimeoutMs);
}

namespace {

QString newMirrorPath() {
    static QTemporaryDir folder;
    static int count = 0;
    return folder.filePath(QStringLiteral("editor-%1.txt").arg(++count));
}

}  // namespace

TestEditor::TestEditor(const QString& text, const QStringList& flags)
    : m_mirror(newMirrorPath()),
      m_window(testEditorPath(),
               QStringList{QStringLiteral("--text"), text, QStringLiteral("--mirror"), m_mirror} + flags) {}

bool TestEditor::waitForText(const QString& expected) const {
    return QTest::qWaitFor([&] { return text() == expected; }, conditionTimeoutMs);
}

}  // namespace desktoptest
