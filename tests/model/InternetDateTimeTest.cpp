/*
 * Checks the parsing and formatting of date-time text and the JSON rule built on top of it.
 * parseInternetDateTime answers bad text with nullopt, whereas decodeIso8601Date throws a
 * DecodingError carrying the path its caller passed in.
 */
#include "model/InternetDateTime.h"
#include "model/JsonDecoding.h"

#include <gtest/gtest.h>

namespace tavlen {
namespace {

// The one instant that most rows below must resolve to, whatever offset their text uses.
const QDateTime kNoon = QDateTime(QDate(2025, 3, 1), QTime(12, 34, 56), Qt::UTC);

TEST(InternetDateTimeTest, ParsesInternetDateTimes) {
    struct Case {
        const char* text;
        FractionalSeconds fraction;
        std::optional<QDateTime> expected;
    };
    // Offsets are taken out: 14:34:56+02:00 and 10:04:56-02:30 both give 12:34:56 UTC. Fractions
    // beyond milliseconds are cut, so .123456 becomes 123 ms, and .5 means 500 ms. Text near the
    // format is refused and not repaired: lower-case letters, a leading space, 30 February, hour
    // 24, second 60, year 0000, or a dot without digits.
    const Case cases[] = {
        {"2025-03-01T12:34:56Z", FractionalSeconds::forbidden, kNoon},
        {"2025-03-01T12:34:56Z", FractionalSeconds::allowed, kNoon},
        {"2025-03-01T12:34:56.789Z", FractionalSeconds::allowed, kNoon.addMSecs(789)},
        {"2025-03-01T12:34:56.5Z", FractionalSeconds::allowed, kNoon.addMSecs(500)},
        {"2025-03-01T12:34:56.123456Z", FractionalSeconds::allowed, kNoon.addMSecs(123)},
        {"2025-03-01T14:34:56+02:00", FractionalSeconds::allowed, kNoon},
        {"2025-03-01T10:04:56-02:30", FractionalSeconds::forbidden, kNoon},
        {"2025-03-01T12:34:56.789Z", FractionalSeconds::forbidden, std::nullopt},
        {"2025-03-01", FractionalSeconds::allowed, std::nullopt},
        {"2025-03-01T12:34:56", FractionalSeconds::allowed, std::nullopt},
        {"2025-03-01t12:34:56z", FractionalSeconds::allowed, std::nullopt},
        {"2025-02-30T12:34:56Z", FractionalSeconds::allowed, std::nullopt},
        {"2025-03-01T24:00:00Z", FractionalSeconds::allowed, std::nullopt},
        {"2025-03-01T12:34:60Z", FractionalSeconds::forbidden, std::nullopt},
        {"0000-03-01T12:34:56Z", FractionalSeconds::forbidden, std::nullopt},
        {"2024-02-29T23:59:59Z", FractionalSeconds::forbidden,
         QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC)},
        {"2025-03-01T12:34:56.Z", FractionalSeconds::allowed, std::nullopt},
        {" 2025-03-01T12:34:56Z", FractionalSeconds::allowed, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseInternetDateTime(QString::fromLatin1(c.text), c.fraction), c.expected) << c.text;
    }
}

TEST(InternetDateTimeTest, FormatsInUtc) {
    // The same instant shown as 13:34:56.789 at +01:00; both formats must return to UTC, and the
    // plain one drops the 789 ms without rounding up to 57.
    const QDateTime berlin = kNoon.addMSecs(789).toOffsetFromUtc(3600);
    EXPECT_EQ(formatInternetDateTime(berlin), QStringLiteral("2025-03-01T12:34:56Z"));
    EXPECT_EQ(formatInternetDateTimeWithMilliseconds(berlin), QStringLiteral("2025-03-01T12:34:56.789Z"));
}

TEST(InternetDateTimeTest, ServiceDateRuleNamesTheFailure) {
    EXPECT_EQ(decodeIso8601Date(QJsonValue(QStringLiteral("2025-03-01T12:34:56Z")), QStringLiteral("d")),
              kNoon);
    try {
        decodeIso8601Date(QJsonValue(QStringLiteral("2025-03-01")), QStringLiteral("recent[0].createdAt"));
        FAIL() << "a bare date decoded";
    } catch (const DecodingError& error) {
        // The value is a string, so the fault lies in its content, which the kind has to say.
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), QStringLiteral("Invalid ISO 8601 date."));
        EXPECT_EQ(error.path(), QStringLiteral("recent[0].createdAt"));
    }
}

}  // namespace
}  // namespace tavlen
