/*
 * Writes the history archive and reads it back in either form. decodeHistoryFile tries the direct
 * reader first and turns to the JSON tree when that gives none. The tree path picks the form from
 * the root value, then hands each element to a record decoder. The small read helpers throw a
 * DecodingError with the member's path, and decodeRecords catches it, so a fault costs one record
 * and not the file.
 */
#include "model/HistoryFileFormat.h"

#include <QJsonArray>

#include "model/HistoryFileReader.h"
#include "model/HistoryFileWriter.h"
#include "model/InternetDateTime.h"
#include "model/JsonDecoding.h"

namespace tavlen {

namespace {

QUuid readUuid(const JsonObjectReader& reader, const char* key) {
    const QString text = reader.string(key);
    // QUuid::fromString also takes braces and turns unreadable text into a null id, so the form is
    // checked first and a bad id becomes an error.
    if (!isCanonicalUuid(text)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathOf(key),
                            QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    }
    return QUuid::fromString(text);
}

QDateTime readDate(const JsonObjectReader& reader, const char* key) {
    const QString text = reader.string(key);
    if (auto instant = parseInternetDateTime(text, FractionalSeconds::forbidden)) {
        return *instant;
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathOf(key),
                        QStringLiteral("Expected date string to be ISO8601-formatted."));
}

RewriteGenerationReason readReason(const JsonObjectReader& reader, const char* key) {
    if (auto reason = rewriteGenerationReasonFromRawValue(reader.string(key))) {
        return *reason;
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathOf(key),
                        QStringLiteral("Cannot initialize RewriteGenerationReason from invalid value."));
}

RewriteVersion decodeVersion(const QJsonValue& value, const QString& path) {
    const JsonObjectReader reader(value, path);
    // The values are positional and must follow the field order of RewriteVersion. Braces evaluate
    // left to right, so of several bad members the first listed is the one reported.
    return RewriteVersion{
        readUuid(reader, "id"),       rewriteToneFromJson(reader.required("tone"), reader.pathOf("tone")),
        reader.string("output"),      readDate(reader, "createdAt"),
        readReason(reader, "reason"),
    };
}

// Decodes each element on its own so that one bad record does not take the others with it.
template <typename T, typename Decode, typename Convert>
void decodeRecords(const QJsonArray& array, const QString& path, Decode decode, Convert convert,
                   DecodedHistoryFile& result) {
    result.sessions.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            // The append comes after decoding and converting, so a throw leaves no half-read
            // session behind. Indices count from 0: the third item of a legacy array has the path
            // "[2]".
            result.sessions.append(convert(decode(array.at(i), QStringLiteral("%1[%2]").arg(path).arg(i))));
        } catch (const DecodingError& error) {
            // The count before the increment is tested, so three bad records give a count of 3 and
            // the fault of the first.
            if (result.skippedRecords++ == 0) {
                result.firstFault = error.path() + QStringLiteral(": ") + error.description();
            }
        }
    }
}

}  // namespace

bool isCanonicalUuid(QAnyStringView text) {
    if (text.size() != 36) {
        return false;
    }
    // visit passes the view in its own encoding, so one loop serves every string type without a
    // conversion.
    return text.visit([](auto characters) {
        for (qsizetype i = 0; i < characters.size(); ++i) {
            const char16_t c = QChar(characters[i]).unicode();
            // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23, which makes
            // 36 characters in all.
            const bool hyphenPosition = i == 8 || i == 13 || i == 18 || i == 23;
            const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            if (hyphenPosition ? c != u'-' : !hex) {
                return false;
            }
        }
        return true;
    });
}

// The current schema version is written whatever version the sessions were read from.
QByteArray encodeHistoryArchive(const QList<RewriteHistorySession>& sessions) {
    return writeHistoryArchive(sessions, RewriteHistoryArchive::currentSchemaVersion);
}

RewriteHistorySession decodeHistorySession(const QJsonValue& value, const QString& path) {
    const JsonObjectReader reader(value, path);
    return RewriteHistorySession{
        readUuid(reader, "id"),
        reader.string("userId"),
        reader.string("originalText"),
        readDate(reader, "createdAt"),
        readDate(reader, "updatedAt"),
        decodeArray<RewriteVersion>(reader.array("versions"), reader.pathOf("versions"), decodeVersion),
    };
}

LegacyRewriteHistoryItem decodeLegacyHistoryItem(const QJsonValue& value, const QString& path) {
    const JsonObjectReader reader(value, path);
    // Only input may be missing, and it then becomes an empty text; a fault in another member
    // fails the item.
    return LegacyRewriteHistoryItem{
        readUuid(reader, "id"),
        reader.string("userId"),
        rewriteToneFromJson(reader.required("tone"), reader.pathOf("tone")),
        reader.optionalString("input").value_or(QString()),
        reader.string("output"),
        readDate(reader, "createdAt"),
    };
}

DecodedHistoryFile decodeHistoryFile(const QByteArray& data) {
    // The direct reader takes the whole archive or nothing. One bad date, an unknown member or a
    // surrogate escape makes it give none, and the tree then decodes all the data from the start.
    if (std::optional<QList<RewriteHistorySession>> sessions = readHistoryArchive(data)) {
        DecodedHistoryFile result;
        // The defaults for form and skippedRecords already fit, since the direct reader takes only
        // archives and skips no record.
        result.sessions = std::move(*sessions);
        return result;
    }
    return decodeHistoryJson(data);
}

DecodedHistoryFile decodeHistoryJson(const QByteArray& data) {
    const QJsonValue root = parseJson(data);
    DecodedHistoryFile result;
    if (root.isArray()) {
        result.form = DecodedHistoryFile::Form::legacy;
        decodeRecords<LegacyRewriteHistoryItem>(
            root.toArray(), QString(), decodeLegacyHistoryItem,
            [](const LegacyRewriteHistoryItem& item) { return item.toSession(); }, result);
        return result;
    }
    // These reads are outside decodeRecords, so a fault in the root, schemaVersion or the sessions
    // member itself reaches the caller instead of being counted as a skipped record.
    const JsonObjectReader reader(root, QString());
    reader.int64("schemaVersion");  // any integer is accepted; the sessions are read the same way
    result.form = DecodedHistoryFile::Form::archive;
    decodeRecords<RewriteHistorySession>(
        reader.array("sessions"), reader.pathOf("sessions"), decodeHistorySession,
        [](RewriteHistorySession session) { return session; }, result);
    return result;
}

}  // namespace tavlen
