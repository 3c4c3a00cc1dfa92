/*
 * Turns a command template and a package path into a program with arguments, starts it as a child
 * process and waits for its end without blocking the event loop. The default template depends on
 * whether pkexec is found on the PATH. A command that is empty, does not start or ends badly
 * leaves as an UpdateFailure with a translated message, so a normal return means exit code 0.
 */
#include "platform/updater/PackageInstaller.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>

#include "platform/updater/UpdateTransfer.h"

namespace tavlen::updater {
namespace {

constexpr auto kFilePlaceholder = "%f";

}  // namespace

QString defaultInstallerCommand() {
    if (!QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty()) {
        return QStringLiteral("pkexec apt-get install -y %f");
    }
    return QStringLiteral("xdg-open %f");
}

QStringList installerCommandLine(const QString& command, const QString& packageFile) {
    QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty()) {
        return {};
    }
    const QString placeholder = QString::fromLatin1(kFilePlaceholder);
    if (!words.contains(placeholder)) {
        words.append(placeholder);
    }
    // Filled in after the split, so a path with spaces stays one argument: `xdg-open %f` with
    // "/tmp/a b.deb" gives two words, not three.
    words.replaceInStrings(placeholder, packageFile);
    return words;
}

QCoro::Task<> runInstaller(QString command, QString packageFile) {
    QStringList commandLine = installerCommandLine(command, packageFile);
    if (commandLine.isEmpty()) {
        throw UpdateFailure(QObject::tr("No package installer is set up."));
    }
    const QString program = commandLine.takeFirst();
    QProcess process;
    // The child writes straight to this program's own output, so nothing piles up in QProcess's
    // buffers during a long run.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!co_await qCoro(process).start(program, commandLine)) {
        throw UpdateFailure(QObject::tr("The package installer %1 could not be started.").arg(program));
    }
    // The installer may wait for the user's password for as long as the user takes.
    co_await qCoro(process).waitForFinished(std::chrono::milliseconds(-1));
    // An exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw UpdateFailure(QObject::tr("The package installer did not install the update (exit code %1).")
                                .arg(process.exitCode()));
    }
}

}  // namespace tavlen::updater
