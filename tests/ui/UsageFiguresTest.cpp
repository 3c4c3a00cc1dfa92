// The values the usage cards compute from the service's numbers.
#include <gtest/gtest.h>

#include <QLocale>

#include "model/RewriteTone.h"
#include "ui/kit/CTTheme.h"
#include "ui/main/UsageFigures.h"

namespace tavlen {
namespace {

// Number grouping and month names in the expected strings follow this locale, so it is fixed here
// and the machine's own settings can't change the results.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The metrics are checked by position, so their order is part of what this test holds. The
// favourite tone arrives as a raw identifier: "fixGrammar" is shown as "Polish", a missing value
// as "None" and an unrecognised one as "Unknown", the last two in the secondary text colour.
TEST(UsageFigures, HeadlineMetricsKeepTheServicesFavouriteTone) {
    UsageSummary summary;
    summary.totalRewrites = 12345;
    summary.todayRewrites = 3;
    summary.last7DaysRewrites = 1200;
    struct Case {
        std::optional<QString> favourite;
        QString shown;
        QColor colour;
    };
    const Case cases[] = {
        {std::nullopt, "None", themed(CTTheme::secondaryText())},
        {"fixGrammar", "Polish", tint(RewriteTone::polish)},
        {"concise", "Concise", tint(RewriteTone::concise)},
        {"shouty", "Unknown", themed(CTTheme::secondaryText())},
    };
    for (const Case& c : cases) {
        summary.favoriteTone = c.favourite;
        const QList<UsageMetric> metrics = UsageFigures::metrics(summary, english);
        // An assertion that stops the test, since the lines below index up to metrics[3] and would
        // run past the end of a shorter list.
        ASSERT_EQ(metrics.size(), 4);
        EXPECT_EQ(metrics[0].title, "Total Rewrites");
        EXPECT_EQ(metrics[0].value, "12,345") << "grouped for the locale";
        EXPECT_EQ(metrics[1].title, "Today");
        EXPECT_EQ(metrics[2].title, "Last 7 days");
        EXPECT_EQ(metrics[2].value, "1,200");
        EXPECT_EQ(metrics[3].title, "Most used tone");
        EXPECT_EQ(metrics[3].value, c.shown);
        EXPECT_EQ(metrics[3].tint.resolve(), c.colour) << c.shown.toStdString();
    }
}

// The busiest day is 84 high and the others are in proportion, so 1 of 10 gives 8.4. A day with
// any use is at least 8 high: 1 of 100 would be 0.84 and is raised. A day without use still shows
// a stub of 4.
TEST(UsageFigures, DayBarsScaleToTheBusiestDayWithFloors) {
    struct Case {
        QList<qint64> counts;
        QList<qreal> heights;
    };
    const Case cases[] = {
        {{0, 1, 10}, {4, 8.4, 84}},
        {{1, 100}, {8, 84}},
        {{0, 0}, {4, 4}},
    };
    for (const Case& c : cases) {
        QList<UsageDayStats> days;
        for (qint64 count : c.counts) {
            days.append({QStringLiteral("day"), count});
        }
        const qint64 max = UsageFigures::maxDayCount(days);
        for (qsizetype i = 0; i < c.counts.size(); ++i) {
            EXPECT_DOUBLE_EQ(UsageFigures::dayBarHeight(c.counts[i], max), c.heights[i]);
        }
    }
    // With no entries the maximum is 1 rather than 0, which keeps it usable as a divisor.
    EXPECT_EQ(UsageFigures::maxDayCount({}), 1);
    EXPECT_EQ(UsageFigures::maxToneCount({}), 1);
}

// 150 used of 100 would be 1.5 and is held at 1.0. A limit of zero or below gives no progress at
// all, whatever was used.
TEST(UsageFigures, QuotaProgressIsCappedAndNeverDividesByZero) {
    NativeBilling billing;
    const std::tuple<qint64, qint64, qreal> cases[] = {
        {150, 100, 1.0}, {50, 100, 0.5}, {5, 0, 0.0}, {5, -3, 0.0}};
    for (const auto& [used, limit, progress] : cases) {
        billing.quotaUsed = used;
        billing.quotaLimit = limit;
        EXPECT_DOUBLE_EQ(UsageFigures::quotaProgress(billing), progress) << used << "/" << limit;
    }
}

// The plan is compared exactly, so a capital letter or a trailing space is enough to make it not
// premium.
TEST(UsageFigures, PremiumIsExactlyPremium) {
    NativeBilling billing;
    for (const char* plan : {"free", "pro", "Premium", "premium "}) {
        billing.plan = plan;
        EXPECT_FALSE(UsageFigures::isPremium(billing)) << plan;
    }
    billing.plan = "premium";
    EXPECT_TRUE(UsageFigures::isPremium(billing));
}

TEST(UsageFigures, TheRenewalDateAcceptsFractionalSeconds) {
    // The expected days are those of the UTC calendar: 23:30 at -02:00 is 01:30 UTC on the next
    // day, hence Jan 6. tzset makes the C library read the changed variable, which stays set for
    // the rest of the process.
    qputenv("TZ", "UTC");
    tzset();
    const std::pair<const char*, const char*> cases[] = {
        {"2026-01-05T10:00:00Z", "Jan 5, 2026"},
        // Common encoders send fractions; reading them as "monthly" would hide the date.
        {"2026-01-05T10:00:00.123Z", "Jan 5, 2026"},
        {"2026-01-05T23:30:00.5-02:00", "Jan 6, 2026"},
        {"2026-01-05", "monthly"},
        {"soon", "monthly"},
        {"", "monthly"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(UsageFigures::renewalText(text, english), shown) << text;
    }
}

TEST(UsageFigures, BillingLinksAreOnlyWebPages) {
    NativeBilling billing;
    billing.manageUrl = "https://billing.example/manage";
    const std::pair<const char*, std::optional<QString>> upgradeCases[] = {
        {"https://billing.example/upgrade", "https://billing.example/upgrade"},
        {"HTTP://billing.example/upgrade", "http://billing.example/upgrade"},
        {"mailto:sales@example.com", std::nullopt},
        {"ftp://billing.example/upgrade", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
    };
    billing.plan = "free";
    for (const auto& [link, expected] : upgradeCases) {
        billing.upgradeUrl = link;
        const auto url = UsageFigures::billingLink(billing);
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, expected) << link;
    }
    // The upgrade link still holds the last refused case, so the result here can only come from
    // the manage link.
    billing.plan = "premium";
    EXPECT_EQ(UsageFigures::billingLink(billing), QUrl("https://billing.example/manage"));
}

}  // namespace
}  // namespace tavlen
