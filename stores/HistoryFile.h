// Reading and writing "history.json". Both run on the history store's worker thread.
//
// Location: $XDG_DATA_HOME/VivureVavo/history.json. Writes go to a temporary file in the same
// folder that replaces the old one (a reader never sees half a file), readable by the owner only.
// A file that does not decode, wholly or in part, is renamed to "history.json.corrupt-<UTC time>"
// and logged before anything is written, so its content is never overwritten. One that cannot be
// opened at all (no descriptor left, say) says nothing of its content: it stays where it is, and
// is not written over either.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "model/RewriteHistory.h"

namespace tavlen::HistoryFile {

struct Loaded {
    QList<RewriteHistorySession> sessions;
    // Write at once: an old-form file was converted, or a damaged one was set aside and its
    // readable sessions were kept.
    bool needsSave = false;
    // False when the file must not be overwritten: it could not be read, or it was damaged and
    // could not be set aside.
    bool mayWrite = true;
    // Why the file could not be read at all.
    std::optional<QString> readFailure = std::nullopt;
    // Where a damaged file was set aside.
    std::optional<QString> setAsideAs = std::nullopt;
};

// The default file; creates its folder (a failure shows later as a failed save).
QString defaultPath();

Loaded load(const QString& path, const QDateTime& now);

// The `count` sessions changed last, read ahead of the whole file so that the newest rows can be
// shown before the rest is decoded; none when the file is missing or does not read as written.
// Never sets anything aside: `load` decides what is damaged.
std::optional<QList<RewriteHistorySession>> loadNewest(const QString& path, qsizetype count);

// None on success, else what went wrong.
std::optional<QString> write(const QString& path, const QList<RewriteHistorySession>& sessions);

}  // namespace tavlen::HistoryFile
