#pragma once

#include <QByteArray>
#include <QList>

#include "model/RewriteHistory.h"

namespace tavlen {

// Writes the history archive text directly, without building a JSON tree first: saving is the
// history's hot path (every recorded rewrite writes the whole file). Keys come in sorted order,
// four spaces indent each level, strings are UTF-8 with JSON escapes.
QByteArray writeHistoryArchive(const QList<RewriteHistorySession>& sessions, qint64 schemaVersion);

}  // namespace tavlen
