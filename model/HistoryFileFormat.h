// The history file: a JSON object {"schemaVersion": 2, "sessions": [...]}, pretty-printed with
// sorted keys, whole-second UTC dates ("2025-03-01T12:34:56Z") and upper-case UUIDs. The older form
// is a top-level array of single rewrites, read once and converted.
#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QList>
#include <QString>

#include "model/RewriteHistory.h"

namespace tavlen {

struct DecodedHistoryFile {
    enum class Form { archive, legacy };

    Form form = Form::archive;
    // The sessions that decoded, in file order (legacy items already converted).
    QList<RewriteHistorySession> sessions;
    // Records that did not decode and were left out, with the first one's fault for the log.
    qsizetype skippedRecords = 0;
    QString firstFault;
};

// The 36-character form of an id with hyphens and hexadecimal digits of either case, the only
// form the file takes.
bool isCanonicalUuid(QAnyStringView text);

QByteArray encodeHistoryArchive(const QList<RewriteHistorySession>& sessions);

// Reads either form. A record (session or legacy item) that does not decode is skipped and counted
// so that the rest survives. Throws DecodingError when the data is neither form at the top level.
DecodedHistoryFile decodeHistoryFile(const QByteArray& data);
// The same through a JSON tree: slower, but it reads every form and says what is wrong. The
// direct reader hands it whatever it does not take.
DecodedHistoryFile decodeHistoryJson(const QByteArray& data);

RewriteHistorySession decodeHistorySession(const QJsonValue& value, const QString& path);
LegacyRewriteHistoryItem decodeLegacyHistoryItem(const QJsonValue& value, const QString& path);

}  // namespace tavlen
