#include "ui/main/LocalDates.h"

#include <QRegularExpression>

namespace tavlen {

namespace {

// The locale's long date without the weekday and with the month abbreviated: Qt has no
// abbreviated date style of its own.
QString abbreviatedFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.،]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

}  // namespace

QString abbreviatedDate(const QDateTime& instant, const QLocale& locale) {
    return locale.toString(instant.toLocalTime().date(), abbreviatedFormat(locale));
}

QString shortTime(const QDateTime& instant, const QLocale& locale) {
    return locale.toString(instant.toLocalTime().time(), QLocale::ShortFormat);
}

QString abbreviatedDateTime(const QDateTime& instant, const QLocale& locale) {
    return abbreviatedDate(instant, locale) + QStringLiteral(", ") + shortTime(instant, locale);
}

}  // namespace tavlen
