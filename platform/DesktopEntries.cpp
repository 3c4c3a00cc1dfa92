#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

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
    if (!writeEntry(handlerEntryPath(), entryText(executable, urlScheme)))
        return QStringLiteral("could not write %1").arg(handlerEntryPath());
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
