/*
 * Converts between ISO 8601 text and UTC instants. Parsing first tests for the exact whole-second
 * UTC shape and reads that by position; other text goes through a regular expression that also
 * handles fractions and offsets. Both routes give none for impossible dates or times, and the JSON
 * decoder at the end turns none into an error carrying the member's path.
 */
#include "model/InternetDateTime.h"

#include "model/JsonDecoding.h"

#include <QRegularExpression>

namespace tavlen {

namespace {

// "2025-03-01T12:34:56Z", the form the program writes: a long history holds tens of thousands of
// these, so they are read without the pattern.
bool hasWholeSecondsUtcForm(QStringView text) {
    // A '0' in the template stands for any ASCII digit, and every other character must match
    // exactly. The array includes the terminator, hence the minus one and a required length of 20.
    static constexpr char16_t form[] = u"0000-00-00T00:00:00Z";
    if (text.size() != qsizetype(std::size(form)) - 1) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (form[i] == u'0' ? c < u'0' || c > u'9' : c != form[i]) {
            return false;
        }
    }
    return true;
}

// Relies on the shape check having passed: positions are fixed and toInt sees only digits. Ranges
// are still open at this point, so 2025-02-30 or 25:00:00 fails the validity test.
std::optional<QDateTime> parseWholeSecondsUtc(QStringView text) {
    const auto number = [text](qsizetype from, qsizetype length) { return text.mid(from, length).toInt(); };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parseInternetDateTime(QStringView text, FractionalSeconds fraction) {
    if (hasWholeSecondsUtcForm(text)) {
        return parseWholeSecondsUtc(text);
    }
    // Static, so the pattern is compiled once. Group 7 holds the fraction digits, group 8 the "Z",
    // and groups 9 to 11 the sign, hours and minutes of an offset.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const bool hasFraction = match.hasCaptured(7);
    if (hasFraction && fraction == FractionalSeconds::forbidden) {
        return std::nullopt;
    }
    // Padding on the right keeps the decimal meaning: ".5" becomes "500", or 500 ms, and ".789123"
    // is cut to 789.
    const int milliseconds =
        hasFraction ? match.capturedView(7).left(3).toString().leftJustified(3, u'0').toInt() : 0;
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), milliseconds);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (!match.hasCaptured(8)) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        // "+02:00" gives 7200 and "-02:00" gives -7200, so 12:34:56+02:00 ends up as 10:34:56 UTC.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

QString formatInternetDateTime(const QDateTime& instant) {
    // The quoted Z is literal text, which is true only because of the conversion to UTC before it.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

QString formatInternetDateTimeWithMilliseconds(const QDateTime& instant) {
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"));
}

QDateTime decodeIso8601Date(const QJsonValue& value, const QString& path) {
    if (!value.isString()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, path,
                            QStringLiteral("Expected a date string."));
    }
    if (auto instant = parseInternetDateTime(value.toString(), FractionalSeconds::allowed)) {
        return *instant;
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path, QStringLiteral("Invalid ISO 8601 date."));
}

}  // namespace tavlen
