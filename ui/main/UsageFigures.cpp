/*
 * Works out the figures for the usage widgets as free functions without state. Counts pass through
 * shownCount() before they are formatted, so a negative number is never printed. The maximum
 * functions and dayBarHeight() belong together: the first supply a divisor of at least 1 for the
 * second. Billing functions branch on isPremium() or the quota limit and give a fallback when a
 * value cannot be used.
 */
#include "ui/main/UsageFigures.h"

#include <algorithm>

#include "model/InternetDateTime.h"
#include "model/RewriteTone.h"
#include "ui/kit/CTTheme.h"
#include "ui/main/LocalDates.h"

namespace tavlen::UsageFigures {

qint64 shownCount(qint64 value) {
    return std::max<qint64>(value, 0);
}

QString count(qint64 value, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(shownCount(value)));
}

QList<UsageMetric> metrics(const UsageSummary& summary, const QLocale& locale) {
    // This default stands when the summary names no favourite tone. An unknown name replaces the
    // text but keeps the star and the secondary tint.
    UsageMetric favourite{QObject::tr("Most used tone"), QObject::tr("None"), QStringLiteral("star.fill"),
                          CTTheme::secondaryText()};
    if (summary.favoriteTone) {
        // The service chose the tone; a name the app does not know is shown, not dropped.
        if (const auto tone = rewriteToneFromRawValue(*summary.favoriteTone)) {
            favourite.value = title(*tone);
            favourite.tint = tint(*tone);
        } else {
            favourite.value = QObject::tr("Unknown");
        }
    }
    return {
        {QObject::tr("Total Rewrites"), count(summary.totalRewrites, locale), QStringLiteral("number"),
         CTTheme::blue()},
        {QObject::tr("Today"), count(summary.todayRewrites, locale), QStringLiteral("sun.max"),
         CTTheme::orange()},
        {QObject::tr("Last 7 days"), count(summary.last7DaysRewrites, locale), QStringLiteral("calendar"),
         CTTheme::teal()},
        favourite,
    };
}

qint64 maxToneCount(const QList<UsageToneStats>& tones) {
    // Starting at 1 covers an empty list as well as one whose counts are all 0 or less.
    qint64 largest = 1;
    for (const UsageToneStats& tone : tones) {
        largest = std::max(largest, tone.rewriteCount);
    }
    return largest;
}

qint64 maxDayCount(const QList<UsageDayStats>& days) {
    qint64 largest = 1;
    for (const UsageDayStats& day : days) {
        largest = std::max(largest, day.rewriteCount);
    }
    return largest;
}

qreal dayBarHeight(qint64 count, qint64 maxCount) {
    if (count < 1) {
        return idleBar;
    }
    // With a maximum of 100, a count of 50 gives 42, while a count of 1 gives 0.84 and is raised
    // to 8, clearly taller than the idle bar's 4.
    return std::max(static_cast<qreal>(count) / static_cast<qreal>(maxCount) * tallestBar, shortestActiveBar);
}

bool isPremium(const NativeBilling& billing) {
    // The comparison is exact and case-sensitive; every other plan name is treated as not premium.
    return billing.plan == QLatin1String("premium");
}

qreal quotaProgress(const NativeBilling& billing) {
    if (billing.quotaLimit < 1) {
        return 0;
    }
    // 30 used of 40 gives 0.75. A negative used value stays negative here, and UsageProgressBar
    // clamps it to 0.
    return std::min(1.0, static_cast<qreal>(billing.quotaUsed) / static_cast<qreal>(billing.quotaLimit));
}

QString renewalText(const QString& periodEndsAt, const QLocale& locale) {
    const auto instant = parseInternetDateTime(periodEndsAt, FractionalSeconds::allowed);
    return instant ? abbreviatedDate(*instant, locale) : QObject::tr("monthly");
}

std::optional<QUrl> billingLink(const NativeBilling& billing) {
    const QUrl url(isPremium(billing) ? billing.manageUrl : billing.upgradeUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host is tested separately because a scheme alone is not enough to open a page: "https:"
    // names none and is refused.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace tavlen::UsageFigures
