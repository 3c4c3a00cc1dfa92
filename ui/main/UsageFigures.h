// The numbers the usage cards show, worked out from the service's values: formatted counts, the
// four headline metrics, the largest counts that scale the bars, bar heights, the quota fraction,
// the renewal date and which billing link a plan opens. No widgets here.
#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>

#include "model/UsageModels.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

struct UsageMetric {
    QString title;
    QString value;
    QString systemImage;
    ThemeColor tint;
};

namespace UsageFigures {

inline constexpr qreal tallestBar = 84;
inline constexpr qreal shortestActiveBar = 8;
inline constexpr qreal idleBar = 4;

// A count of rewrites as the cards show it: the service's number, never below 0. Nothing is done
// fewer than no times: a negative count is a fault in the service's data, and "-3 rewrites" would
// tell the user nothing they could act on, where 0 is what they can see they did.
qint64 shownCount(qint64 value);
// A shown count with the locale's grouping separators.
QString count(qint64 value, const QLocale& locale = QLocale());

// "Total Rewrites", "Today", "Last 7 days" and "Most used tone", in this order.
QList<UsageMetric> metrics(const UsageSummary& summary, const QLocale& locale = QLocale());

// The largest count, but at least 1, so that bars never divide by zero.
qint64 maxToneCount(const QList<UsageToneStats>& tones);
qint64 maxDayCount(const QList<UsageDayStats>& days);
qreal dayBarHeight(qint64 count, qint64 maxCount);

bool isPremium(const NativeBilling& billing);
// Used over limit, capped at 1; 0 without a positive limit.
qreal quotaProgress(const NativeBilling& billing);
// The period's end as an abbreviated date, else "monthly". Accepts internet date-times with or
// without fractional seconds: the service's encoders send both.
QString renewalText(const QString& periodEndsAt, const QLocale& locale = QLocale());
// The manage link of a premium plan, else the upgrade link; none unless it is an http(s) URL.
std::optional<QUrl> billingLink(const NativeBilling& billing);

}  // namespace UsageFigures
}  // namespace tavlen
