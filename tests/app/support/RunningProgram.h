// Drives the real tavlen-text program for the end-to-end tests: a private home (data, config,
// cache and runtime folders), the program pointed at a local service double (rewrites and
// analytics), and the test-only control socket through which the tests read what it shows and
// pick tray-menu items on a test desktop that has no tray to click.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include "tests/platform/tools/PrivateSessionBus.h"

namespace apptest {

inline constexpr int conditionTimeoutMs = 30000;

class RunningProgram {
public:
    explicit RunningProgram(const QString& serviceUrl);
    ~RunningProgram();

    // Starts the program (a second copy reuses the same home and environment).
    void start();
    // Starts the program on a session bus of its own that has no keyring (no Secret Service runs
    // and none can be started), as on a desktop without one.
    void startWithoutKeyring();
    // Puts `folder` first on the program's PATH, for stand-ins of the desktop's tools.
    void preferToolsIn(const QString& folder);
    // Puts `folder` first among the system's data folders, for files a package would install.
    void addDataFolder(const QString& folder);
    int runSecondCopy(const QStringList& arguments);

    QJsonObject command(const QString& line) const;
    QJsonObject state() const { return command(QStringLiteral("state")); }
    QStringList menuItems() const;
    bool trigger(const QString& title) const;
    bool waitForState(const std::function<bool(const QJsonObject&)>& condition) const;
    // Clicks with the pointer, as a user would, the first item whose title starts with `title` in
    // the main window's menu bar (`menu` "menuBar") or in the menu open now ("popup"), once it
    // shows there.
    bool clickMenuItem(const QString& menu, const QString& title) const;

    QString dataHome() const { return home_.filePath(QStringLiteral("data")); }
    QString configHome() const { return home_.filePath(QStringLiteral("config")); }
    QString historyFile() const { return dataHome() + QStringLiteral("/VivureVavo/history.json"); }
    QString settingsFile() const { return configHome() + QStringLiteral("/Tavlen/Tavlen Text.conf"); }
    // The socket through which a second copy reaches this one.
    QString instanceSocket() const { return home_.filePath(QStringLiteral("runtime/tavlen-text.instance")); }
    const QProcessEnvironment& environment() const { return environment_; }
    // What the next start() runs with.
    QProcessEnvironment& environment() { return environment_; }
    QProcess& process() { return process_; }
    qint64 processId() const { return process_.processId(); }
    QString output() const { return log_; }

private:
    static QString program();

    QTemporaryDir home_;
    QProcessEnvironment environment_;
    QString socketPath_;
    std::optional<desktoptest::PrivateSessionBus> sessionBus_;
    QProcess process_;
    QString log_;
};

// Runs a tool of the test desktop (xdotool, import) to its end; true on status 0.
bool runTool(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
// Saves a PNG of the whole test screen under the build's screenshot folder.
void screenshot(const QString& name);

}  // namespace apptest
