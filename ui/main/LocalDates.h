// Dates as the main window shows them, in the user's locale and time zone: the abbreviated date
// style ("Jan 5, 2026" in English, "5. Jan. 2026" in German) and the short time style, always
// without seconds.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tavlen {

QString abbreviatedDate(const QDateTime& instant, const QLocale& locale = QLocale());
QString abbreviatedDateTime(const QDateTime& instant, const QLocale& locale = QLocale());
QString shortTime(const QDateTime& instant, const QLocale& locale = QLocale());

}  // namespace tavlen
