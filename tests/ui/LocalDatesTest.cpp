// Times as the main window shows them: the locale's short style, never with seconds, also in the
// C locale, whose short style has them.
#include <gtest/gtest.h>

#include <QLocale>

#include "ui/main/LocalDates.h"

namespace tavlen {
namespace {

TEST(LocalDates, ShortTimesShowNoSeconds) {
    const QDateTime instant(QDate(2026, 1, 5), QTime(14, 5, 30), Qt::LocalTime);
    const QList<std::pair<QLocale, QString>> cases{
        {QLocale::c(), "14:05"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "2:05\u202fPM"},
        {QLocale(QLocale::German, QLocale::Germany), "14:05"},
    };
    for (const auto& [locale, expected] : cases) {
        const QString shown = shortTime(instant, locale);
        EXPECT_TRUE(shown == expected || shown == QString(expected).replace(QChar(0x202f), QLatin1Char(' ')))
            << locale.name().toStdString() << ": " << shown.toStdString();
    }
    EXPECT_EQ(abbreviatedDateTime(instant, QLocale::c()).right(5), "14:05");
}

}  // namespace
}  // namespace tavlen
