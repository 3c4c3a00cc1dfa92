#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace tavlen {

// Replaces a file's whole content through a temporary file in its folder: a reader sees the old
// content or the new one, never a part, and a write the disk refuses (full, read-only) leaves the
// old file as it was. Permissions, when given, are the new file's. The reason on failure.
std::optional<QString> replaceFileContents(
    const QString& path, const QByteArray& data,
    std::optional<QFileDevice::Permissions> permissions = std::nullopt);

}  // namespace tavlen
