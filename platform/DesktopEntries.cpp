#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace DesktopEntries {

namespace {

// Exec= quoting: an argument with reserved characters goes in double quotes, and the characters
// that stay special inside them (double quote, backquote, dollar, backslash) get a backslash.
QString quotedForExec(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (std::none_of(argument.cbegin(), argument.cend(), [](QChar c) { return reserved.contains(c); }))
        return argument;
    QString quoted = argument;
    for (const char c : {'\\', '"', '`', '$'})
        quoted.replace(QLatin1Char(c), QStringLiteral("\\") + QLatin1Char(c));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The folders the desktop itself reads (and xdg-mime writes), not Qt's per-application ones.
QString xdgFolder(const char* variable, const QString& fallbackUnderHome) {
    const QString folder = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(folder) ? folder : QDir::home().filePath(fallbackUnderHome);
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// True when an installed package's entry of our name, in a system data folder, starts this very
// executable for the scheme.
bool systemEntryServes(const QString& executable, const QString& urlScheme) {
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    static const QRegularExpression exec(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption);
    for (const QString& folder : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString text =
            readText(QDir(folder).filePath(QStringLiteral("applications/") + QLatin1String(handlerFileName)));
        const QRegularExpressionMatch match = exec.match(text);
        if (!match.hasMatch() || !text.contains(QStringLiteral("x-scheme-handler/%1;").arg(urlScheme)))
            continue;
        QString program = match.captured(1);
        if (!QDir::isAbsolutePath(program))
            program = QStandardPaths::findExecutable(program);
        if (!program.isEmpty() && QFileInfo(program).canonicalFilePath() == wanted)
            return true;
    }
    return false;
}

}  // namespace

QString entryText(const QString& executable, const QString& urlScheme) {
    QString text =
        QStringLiteral(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tavlen Text\n"
            "Exec=%1%2\n"
            "Terminal=false\n")
            .arg(quotedForExec(executable), urlScheme.isEmpty() ? QString() : QStringLiteral(" %u"));
    if (!urlScheme.isEmpty())
        text += QStringLiteral("NoDisplay=true\nMimeType=x-scheme-handler/%1;\n").arg(urlScheme);
    return text;
}

bool writeEntry(const QString& path, const QString& text) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QString handlerEntryPath() {
    return QDir(xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")))
        .filePath(QStringLiteral("applications/") + QLatin1String(handlerFileName));
}

QString autostartEntryPath() {
    return QDir(xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")))
        .filePath(QStringLiteral("autostart/") + QLatin1String(handlerFileName));
}

QString registerSchemeHandler(const QString& executable, const QString& urlScheme) {
    const QString userEntry = entryText(executable, urlScheme);
    if (systemEntryServes(executable, urlScheme)) {
        // An installed copy: its package's entry serves the scheme and shows the program in the
        // application menu. A user entry of the same name would hide it there, so one that this
        // executable wrote before goes.
        if (readText(handlerEntryPath()) == userEntry)
            QFile::remove(handlerEntryPath());
    } else if (!writeEntry(handlerEntryPath(), userEntry)) {
        return QStringLiteral("could not write %1").arg(handlerEntryPath());
    }
    QProcess xdgMime;
    xdgMime.start(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QLatin1String(handlerFileName),
                                               QStringLiteral("x-scheme-handler/") + urlScheme});
    constexpr int runTimeoutMs = 30000;
    if (!xdgMime.waitForFinished(runTimeoutMs))
        return QStringLiteral("xdg-mime did not run: ") + xdgMime.errorString();
    if (xdgMime.exitStatus() != QProcess::NormalExit || xdgMime.exitCode() != 0)
        return QStringLiteral("xdg-mime failed: ") +
               QString::fromLocal8Bit(xdgMime.readAllStandardError()).trimmed();
    return {};
}

bool isEnabledAutostartEntry(const QString& text) {
    bool inMainGroup = false;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            return false;
    }
    return true;
}

}  // namespace DesktopEntries
