#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <functional>

#include "platform/FileReplacement.h"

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

// The keys and values of the entry's main group, as written (no unescaping).
QHash<QString, QString> mainGroupValues(const QString& text) {
    QHash<QString, QString> values;
    bool inMainGroup = false;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inMainGroup && equals > 0)
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

// A string value: backslashes and the characters that would end or bend the line are escaped.
QString escapedValue(const QString& value) {
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    escaped.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return escaped;
}

// A handler entry that a copy of the program wrote, this version or an earlier one: only the keys
// entryText writes, out of the menu, for the scheme. A user's own entry of the same name (a menu
// editor's copy of the package's, say) has keys of its own and is left alone.
bool isWrittenHandlerEntry(const QString& text, const QString& urlScheme) {
    static const QStringList writtenKeys{QStringLiteral("Type"),     QStringLiteral("Name"),
                                         QStringLiteral("Exec"),     QStringLiteral("TryExec"),
                                         QStringLiteral("Terminal"), QStringLiteral("NoDisplay"),
                                         QStringLiteral("MimeType")};
    const QHash<QString, QString> values = mainGroupValues(text);
    const QList<QString> keys = values.keys();
    return values.value(QStringLiteral("NoDisplay")) == QLatin1String("true") &&
           values.value(QStringLiteral("MimeType")) ==
               QStringLiteral("x-scheme-handler/%1;").arg(urlScheme) &&
           std::all_of(keys.cbegin(), keys.cend(),
                       [](const QString& key) { return writtenKeys.contains(key); });
}

// Removes the entry when it exists and `shouldGo` says so; false when it stays against that.
bool removeEntryIf(const QString& path, const std::function<bool(const QString&)>& shouldGo) {
    return !QFile::exists(path) || !shouldGo(readText(path)) || QFile::remove(path);
}

// The first handler that the user's own associations name for the MIME type, or none: a list for
// the current desktop comes before the common one. The system's lists are not read; where only
// they name a handler, the result is none.
QString usersDefaultHandler(const QString& mimeType) {
    const QDir config(xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")));
    QStringList lists;
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        lists << config.filePath(desktop.toLower() + QStringLiteral("-mimeapps.list"));
    lists << config.filePath(QStringLiteral("mimeapps.list"));
    const QString key = mimeType + QLatin1Char('=');
    for (const QString& list : lists) {
        bool inDefaults = false;
        for (const QString& rawLine : readText(list).split(QLatin1Char('\n'))) {
            const QString line = rawLine.trimmed();
            if (line.startsWith(QLatin1Char('[')))
                inDefaults = line == QLatin1String("[Default Applications]");
            else if (inDefaults && line.startsWith(key))
                return line.mid(key.size()).section(QLatin1Char(';'), 0, 0).trimmed();
        }
    }
    return {};
}

}  // namespace

bool isInstalledCopy(const QString& executable, const QString& urlScheme) {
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

QString entryText(const QString& executable, const QString& urlScheme) {
    QString text =
        QStringLiteral(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tavlen Text\n"
            "Exec=%1%2\n"
            "TryExec=%3\n"
            "Terminal=false\n")
            .arg(quotedForExec(executable), urlScheme.isEmpty() ? QString() : QStringLiteral(" %u"),
                 escapedValue(executable));
    if (!urlScheme.isEmpty())
        text += QStringLiteral("NoDisplay=true\nMimeType=x-scheme-handler/%1;\n").arg(urlScheme);
    return text;
}

bool writeEntry(const QString& path, const QString& text) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    return !tavlen::replaceFileContents(path, text.toUtf8());
}

QString userEntryPath(const QString& fileName) {
    return QDir(xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")))
        .filePath(QStringLiteral("applications/") + fileName);
}

QString autostartEntryPath() {
    return QDir(xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")))
        .filePath(QStringLiteral("autostart/") + QLatin1String(handlerFileName));
}

QString registerSchemeHandler(const QString& executable, const QString& urlScheme) {
    const QString packageEntry = userEntryPath(QLatin1String(handlerFileName));
    const QString localEntry = userEntryPath(QLatin1String(localHandlerFileName));
    // An entry of the package's name that a copy wrote (earlier versions did) would hide the
    // package's entry from the menu and start that copy for the scheme.
    if (!removeEntryIf(packageEntry,
                       [&](const QString& text) { return isWrittenHandlerEntry(text, urlScheme); }))
        return QStringLiteral("could not remove %1").arg(packageEntry);
    QString handler = QLatin1String(handlerFileName);
    if (isInstalledCopy(executable, urlScheme)) {
        // The installed copy owns the handler: the entry of a copy that is not installed goes.
        if (!removeEntryIf(localEntry, [](const QString&) { return true; }))
            return QStringLiteral("could not remove %1").arg(localEntry);
    } else if (writeEntry(localEntry, entryText(executable, urlScheme))) {
        handler = QLatin1String(localHandlerFileName);
    } else {
        return QStringLiteral("could not write %1").arg(localEntry);
    }
    // Running xdg-mime costs a start-up a burst of processes: only a change of handler needs it.
    const QString mimeType = QStringLiteral("x-scheme-handler/") + urlScheme;
    if (usersDefaultHandler(mimeType) == handler)
        return {};
    QProcess xdgMime;
    xdgMime.start(QStringLiteral("xdg-mime"), {QStringLiteral("default"), handler, mimeType});
    constexpr int runTimeoutMs = 30000;
    if (!xdgMime.waitForFinished(runTimeoutMs))
        return QStringLiteral("xdg-mime did not run: ") + xdgMime.errorString();
    if (xdgMime.exitStatus() != QProcess::NormalExit || xdgMime.exitCode() != 0)
        return QStringLiteral("xdg-mime failed: ") +
               QString::fromLocal8Bit(xdgMime.readAllStandardError()).trimmed();
    return {};
}

bool isEnabledAutostartEntry(const QString& text) {
    const QHash<QString, QString> values = mainGroupValues(text);
    return values.value(QStringLiteral("Hidden")) != QLatin1String("true") &&
           values.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

}  // namespace DesktopEntries
