#pragma once

#include <QByteArrayView>
#include <QList>

#include <optional>

#include "model/RewriteHistory.h"

namespace tavlen {

// Reads the history archive text directly, without building a JSON tree first: with a long
// history, reading the file is what stands between start-up and the sidebar's rows. It takes
// archives as the program writes them, with any spacing and key order. Anything else gives none,
// and the JSON tree decoder reads the data instead (it also says what is wrong): unknown or
// repeated members, null values, escapes for surrogates or that JSON does not define, text that
// is not UTF-8, a session that does not decode, the older form.
std::optional<QList<RewriteHistorySession>> readHistoryArchive(QByteArrayView data);

// The `count` sessions of the archive changed last (of those changed at the same time, the first
// stored), in stored order, read as `readHistoryArchive` reads them; of the others only the time
// of change is read, so this takes a fraction of reading them all. None where the archive does not
// read as the program writes it; what is passed over is not checked, so reading the whole archive
// may still find it damaged.
std::optional<QList<RewriteHistorySession>> readNewestOfHistoryArchive(QByteArrayView data, qsizetype count);

}  // namespace tavlen
