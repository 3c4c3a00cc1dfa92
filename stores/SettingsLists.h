#pragma once

#include <QSettings>
#include <QStringList>

#include <optional>

namespace tavlen {

// A string list stored in the settings. The INI format writes a list of one element the way it
// writes a plain string, so a plain string reads back as that one-element list. None when the key
// is absent or holds anything else.
inline std::optional<QStringList> readStringList(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList();
    }
    if (value.typeId() == QMetaType::QString) {
        return QStringList{value.toString()};
    }
    return std::nullopt;
}

}  // namespace tavlen
