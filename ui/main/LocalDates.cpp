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

// The locale's short time style without seconds, which a few locales (the C locale among them)
// put in it. Quoted literal text is kept as it is.
QString shortTimeFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QString result;
    bool quoted = false;
    for (const QChar character : format) {
        if (character == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        if (quoted || character != QLatin1Char('s')) {
            result += character;
        } else if (result.endsWith(QLatin1Char(':')) || result.endsWith(QLatin1Char('.'))) {
            result.chop(1);  // the separator before the seconds goes with them
        }
    }
    return result;
}

}  // namespace

QString abbreviatedDate(const QDateTime& instant, const QLocale& locale) {
    return locale.toString(instant.toLocalTime().date(), abbreviatedFormat(locale));
}

QString shortTime(const QDateTime& instant, const QLocale& locale) {
    return locale.toString(instant.toLocalTime().time(), shortTimeFormat(locale));
}

QString abbreviatedDateTime(const QDateTime& instant, const QLocale& locale) {
    return abbreviatedDate(instant, locale) + QStringLiteral(", ") + shortTime(instant, locale);
}

}  // namespace tavlen
