// ISO-8601 internet date-times ("2025-03-01T12:34:56Z", "2025-03-01T12:34:56.789+02:00").
// Parsing is strict: a full date, "T", a full time and a zone designator; anything else (a bare
// date, a missing zone, lower-case letters) is rejected.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace tavlen {

enum class FractionalSeconds { forbidden, allowed };

// The instant in UTC, to the millisecond (extra fraction digits are cut off).
std::optional<QDateTime> parseInternetDateTime(QStringView text, FractionalSeconds fraction);

// UTC with whole seconds: "2025-03-01T12:34:56Z".
QString formatInternetDateTime(const QDateTime& instant);
// UTC with milliseconds: "2025-03-01T12:34:56.789Z".
QString formatInternetDateTimeWithMilliseconds(const QDateTime& instant);

// The service's date rule: with or without fractional seconds. A string in no such form throws a
// data-corrupted DecodingError described as "Invalid ISO 8601 date.".
QDateTime decodeIso8601Date(const QJsonValue& value, const QString& path);

}  // namespace tavlen
