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

}  // namespace tavlen
