/*
 * Connects the program to the desktop: the handler of its URL scheme, the accessibility settings
 * and the start at login. Both ways to register the scheme end in registerAsHandler(), one on the
 * thread pool and one on the calling thread. Whether the app starts at login is kept in no setting
 * of its own here: the autostart file is read, written or removed directly.
 */
#include "app/SystemHooks.h"

#include "platform/AccessibilityStatus.h"
#include "platform/CrossThread.h"
#include "platform/DesktopEntries.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSystemHooks, "tavlen.app.hooks")

namespace tavlen {

namespace {

constexpr QLatin1String urlScheme("vivurevavo");

bool registerAsHandler(const QString& executable) {
    // The result is the reason for a failure; an empty string means success.
    const QString failure = DesktopEntries::registerSchemeHandler(executable, urlScheme);
    if (!failure.isEmpty())
        qCWarning(lcSystemHooks).noquote() << "Failed to register tavlentext URL scheme handler:" << failure;
    return failure.isEmpty();
}

}  // namespace

QFuture<bool> registerURLScheme() {
    // Read before the task starts and captured by value, so the worker needs nothing from the
    // caller.
    const QString executable = QCoreApplication::applicationFilePath();
    return runOnPool(*QThreadPool::globalInstance(), [executable] { return registerAsHandler(executable); });
}

void takeURLSchemeIfInstalled() {
    const QString executable = QCoreApplication::applicationFilePath();
    if (DesktopEntries::isInstalledCopy(executable, urlScheme))
        registerAsHandler(executable);
}

void openAccessibilitySettings() {
    AccessibilityStatus status;
    // Asked for first, so that it also happens on a desktop without gnome-control-center.
    status.requestAccess();
    const QString settings = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!settings.isEmpty())
        QProcess::startDetached(settings, {QStringLiteral("universal-access")});
}

bool isLaunchAtLoginEnabled() {
    QFile entry(DesktopEntries::autostartEntryPath());
    // A missing or unreadable file fails to open and so counts as off.
    return entry.open(QIODevice::ReadOnly) &&
           DesktopEntries::isEnabledAutostartEntry(QString::fromUtf8(entry.readAll()));
}

bool setLaunchAtLogin(bool enabled) {
    const QString path = DesktopEntries::autostartEntryPath();
    // An entry that is already gone is a success: switching off twice returns true both times.
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);
    // Written even if an entry exists, with the path of the executable now running.
    return DesktopEntries::writeEntry(path,
                                      DesktopEntries::entryText(QCoreApplication::applicationFilePath()));
}

}  // namespace tavlen
