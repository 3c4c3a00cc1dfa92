#include "stores/HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "model/HistoryFileFormat.h"
#include "model/HistoryFileReader.h"
#include "model/JsonDecoding.h"
#include "platform/FileReplacement.h"

namespace tavlen::HistoryFile {

namespace {

Q_LOGGING_CATEGORY(lcHistoryFile, "tavlen.history.file")

// Moves a file that could not be read as a whole out of the way of the next save; returns where
// it went, none when it could not be moved.
std::optional<QString> setAside(const QString& path, const QDateTime& now, const QString& reason) {
    const QString stem =
        path + QStringLiteral(".corrupt-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = stem + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(path, target)) {
        qCCritical(lcHistoryFile) << "History file" << path << "is damaged (" << reason
                                  << ") and could not be set aside; it will not be written";
        return std::nullopt;
    }
    qCWarning(lcHistoryFile) << "History file" << path << "is damaged (" << reason << "); kept as" << target;
    return target;
}

// A damaged file, set aside. `readable` holds the records that could still be read: they are
// written at once, unless the damaged file is still in the way.
Loaded setAsideDamaged(const QString& path, const QDateTime& now, const QString& reason,
                       std::optional<QList<RewriteHistorySession>> readable = std::nullopt) {
    Loaded loaded;
    loaded.setAsideAs = setAside(path, now, reason);
    loaded.mayWrite = loaded.setAsideAs.has_value();
    if (readable) {
        loaded.sessions = std::move(*readable);
        loaded.needsSave = loaded.mayWrite;
    }
    return loaded;
}

// The file's bytes, mapped rather than copied where the system allows: a long history is read at
// start-up, and copying it first costs as much as decoding it. The mapping stays valid while
// `file` is open, and the file is never changed in place: writes replace it whole.
QByteArray contents(QFile& file) {
    const qint64 size = file.size();
    if (const uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size);
    }
    return file.readAll();
}

}  // namespace

QString defaultPath() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VivureVavo");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/history.json");
}

Loaded load(const QString& path, const QDateTime& now) {
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcHistoryFile) << "History file" << path << "could not be read (" << file.errorString()
                                  << "); it will not be written";
        Loaded unread;
        unread.mayWrite = false;
        unread.readFailure = file.errorString();
        return unread;
    }
    const QByteArray data = contents(file);

    DecodedHistoryFile decoded;
    try {
        decoded = decodeHistoryFile(data);
    } catch (const DecodingError& error) {
        return setAsideDamaged(path, now, error.path() + QStringLiteral(": ") + error.description());
    }
    if (decoded.skippedRecords > 0) {
        const QString reason = QStringLiteral("%1 unreadable records, the first at %2")
                                   .arg(decoded.skippedRecords)
                                   .arg(decoded.firstFault);
        return setAsideDamaged(path, now, reason, decoded.sessions);
    }
    const bool converted = decoded.form == DecodedHistoryFile::Form::legacy;
    if (converted) {
        qCInfo(lcHistoryFile) << "Converting" << decoded.sessions.size()
                              << "rewrites of the older history form";
    }
    return Loaded{decoded.sessions, converted, true};
}

std::optional<QList<RewriteHistorySession>> loadNewest(const QString& path, qsizetype count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return readNewestOfHistoryArchive(contents(file), count);
}

std::optional<QString> write(const QString& path, const QList<RewriteHistorySession>& sessions) {
    return replaceFileContents(path, encodeHistoryArchive(sessions),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace tavlen::HistoryFile
