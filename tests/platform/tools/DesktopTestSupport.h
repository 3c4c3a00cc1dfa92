#pragma once

#include "platform/ActiveWindow.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// Helpers for tests that drive the real X server of scripts/with-desktop.sh. Waits are on
// conditions, with timeouts generous enough for a slow two-core machine.
namespace desktoptest {

inline constexpr int conditionTimeoutMs = 20000;

// The test programs built beside the tests.
QString testEditorPath();
QString clipboardOwnerPath();

// Runs a command-line tool (xdotool, xmodmap) to its end; true when it exited with status 0.
bool runTool(const QString& program, const QStringList& arguments);

// Reads one target of the clipboard through xclip while this process keeps serving its own events
// (it may be the clipboard's owner). None when xclip finds no such target.
std::optional<QByteArray> readClipboardTarget(const QString& target);

QString readFile(const QString& path);

// A program with a window, ended when this object goes. waitUntilActive() returns its top-level
// window once the window manager made it the active one.
class LaunchedWindow {
public:
    LaunchedWindow(const QString& program, const QStringList& arguments);
    ~LaunchedWindow();

    std::optional<X11WindowId> waitUntilActive();
    void close();
    qint64 processId() const { return m_process->processId(); }

private:
    std::unique_ptr<QProcess> m_process;
};

// The test editor with its whole text selected, mirroring its text into a file.
class TestEditor {
public:
    explicit TestEditor(const QString& text, const QStringList& flags = {});

    std::optional<X11WindowId> waitUntilActive() { return m_window.waitUntilActive(); }
    void close() { m_window.close(); }
    QString text() const { return readFile(m_mirror); }
    bool waitForText(const QString& expected) const;

private:
    QString m_mirror;
    LaunchedWindow m_window;
};

}  // namespace desktoptest
