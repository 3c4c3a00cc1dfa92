#include "platform/FileReplacement.h"

#include <QSaveFile>

namespace tavlen {

std::optional<QString> replaceFileContents(const QString& path, const QByteArray& data,
                                           std::optional<QFileDevice::Permissions> permissions) {
    QSaveFile file(path);
    // Unbuffered, so that a write the disk refuses fails here: a buffered one fails only when the
    // commit flushes it, and the commit then puts the unfinished file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return file.errorString();
    }
    if (permissions) {
        file.setPermissions(*permissions);
    }
    if (file.write(data) != data.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

}  // namespace tavlen
