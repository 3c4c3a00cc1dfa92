// Hands a verified package to the system's package installer. The command is the user's
// "updateInstallerCommand" setting (tests point it at a recording stand-in); without one it is
// `pkexec apt-get install -y FILE`, or the desktop's handler for .deb files when pkexec is missing.
// "%f" in the command stands for the package file (without it the file is the last argument);
// words with spaces are put in double quotes.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tavlen::updater {

inline constexpr auto kInstallerCommandKey = "updateInstallerCommand";

QString defaultInstallerCommand();

// The program and its arguments; an empty list for an empty or unbalanced command.
QStringList installerCommandLine(const QString& command, const QString& packageFile);

// Runs the installer to its end. Throws UpdateFailure when it cannot start or does not succeed.
QCoro::Task<> runInstaller(QString command, QString packageFile);

}  // namespace tavlen::updater
