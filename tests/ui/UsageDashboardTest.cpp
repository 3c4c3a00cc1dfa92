// The home page and its cards against the service double's usage answers, and the plan card.
#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QWindow>

#include "services/ServiceUrls.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/FittedLabel.h"
#include "ui/main/AppWindowActivation.h"
#include "ui/main/HomeDetailView.h"
#include "ui/main/MainFonts.h"
#include "ui/main/UsageBillingCard.h"
#include "ui/main/UsageCards.h"
#include "ui/main/UsageDayBarChart.h"
#include "ui/main/UsageOverviewGrid.h"
#include "ui/main/UsageStateViews.h"
#include "ui/main/UsageToneBreakdown.h"

namespace tavlen {
namespace {

// Fills in the figures most tests don't care about: 2 today, 9 in the last seven days and
// improvePrompt as the favourite. A test that needs other values overwrites them in the result.
UsageStats report(qint64 total, QList<UsageToneStats> tones, QList<UsageDayStats> days) {
    UsageStats stats;
    stats.summary.totalRewrites = total;
    stats.summary.todayRewrites = 2;
    stats.summary.last7DaysRewrites = 9;
    stats.summary.favoriteTone = "improvePrompt";
    stats.tones = std::move(tones);
    stats.days = std::move(days);
    return stats;
}

// Goes through the real JSON form, so the page parses these numbers as it would a service's reply.
devserver::ScriptedResponse usageAnswer(const UsageStats& stats) {
    return answer(200, QJsonDocument(stats.toJson()).toJson(QJsonDocument::Compact).toStdString());
}

// Signs in before each test and gives the home page a real top-level window. A test scripts the
// service's answers first, then calls showHome(), then waits for the page to reach the state it
// checks.
class UsageDashboardTest : public MainWindowFixture {
protected:
    // The base fixture has to be set up before signing in, and showHome() dereferences the
    // signed-in user.
    void SetUp() override {
        MainWindowFixture::SetUp();
        signIn();
    }
    // The page in a window that is active already, so that only the page's own appearance
    // asks for numbers (an activation would force a second request).
    HomeDetailView* showHome() {
        frame.resize(900, 800);
        frame.show();
        frame.activateWindow();
        // An EXPECT, since an ASSERT returns without a value and cannot be used in a function that
        // returns a pointer.
        EXPECT_TRUE(waitUntil([&] { return frame.isActiveWindow(); }));
        auto* home = new HomeDetailView(host, *auth.user(), &frame);
        home->resize(frame.size());
        home->show();
        return home;
    }
    // Requests recorded so far; tests compare the count before and after an action.
    std::size_t usageRequests() { return service.control().requests("/api/native/usage").size(); }

    // Belongs to the derived class, so it is destroyed before the base fixture's members that the
    // page was given.
    QWidget frame;
    // Searches all descendants and gives null when there is none of that type, which is how tests
    // check that a card is absent.
    template <typename T>
    static T* child(const QWidget& root) {
        return root.findChild<T*>();
    }
};

TEST_F(UsageDashboardTest, LoadingBarsThenTheCardsInOrder) {
    const UsageStats stats = report(12345, {{"casual", 3}, {"improvePrompt", 9}, {"loud", 1}},
                                    {{"2026-01-03", 0}, {"2026-01-04", 1}, {"2026-01-05", 10}});
    // Scripted before the page is shown, because showing it is what asks for the numbers.
    service.control().script("/api/native/usage", {usageAnswer(stats)});
    HomeDetailView* home = showHome();
    // Checked without waiting: the answer has not been handled yet, so the page must still show
    // its loading bars.
    EXPECT_EQ(home->body(), HomeDetailView::Body::loading);
    const auto* bars = child<UsageLoadingBars>(*home);
    ASSERT_NE(bars, nullptr);
    const QList<QRectF> rects = bars->barRects();
    ASSERT_EQ(rects.size(), 3);
    // Each bar is measured as a share of the widget's width, so the check holds at any page size.
    EXPECT_NEAR(rects[0].width() / bars->width(), 0.92, 1e-9);
    EXPECT_NEAR(rects[1].width() / bars->width(), 0.74, 1e-9);
    EXPECT_NEAR(rects[2].width() / bars->width(), 0.84, 1e-9);

    ASSERT_TRUE(waitUntil([&] { return home->body() == HomeDetailView::Body::cards; }));
    EXPECT_EQ(child<UsageGettingStartedCard>(*home), nullptr) << "only for a user with no rewrites";
    QStringList cards;
    for (QObject* card : home->findChild<QWidget*>("usageBody")->children()) {
        // children() also returns objects that are not widgets, such as the layout, so those are
        // skipped before the order is compared.
        if (card->isWidgetType()) {
            cards.append(card->objectName());
        }
    }
    EXPECT_EQ(cards, QStringList({"usageOverviewGrid", "usageToneBreakdown", "usageDayBarChart"}));
    EXPECT_EQ(child<UsageBillingCard>(*home), nullptr) << "the plan card belongs to the settings page";

    QStringList values;
    // The total is grouped by thousands, 12345 becoming "12,345", and the tone's identifier
    // improvePrompt is shown as its title.
    for (const UsageSummaryCell* cell : child<UsageOverviewGrid>(*home)->cells()) {
        values.append(cell->metric().value);
    }
    EXPECT_EQ(values, QStringList({"12,345", "2", "9", "Improve Prompt"}));

    // Tones in the service's order, scaled to the largest; an unknown one is kept.
    QList<std::tuple<QString, QString, qreal>> rows;
    // The largest count, 9, fills its bar, so 3 fills a third and 1 a ninth. The row for "loud",
    // which is no known tone, keeps its count under the name "Unknown".
    for (const UsageToneRow* row : child<UsageToneBreakdown>(*home)->rows()) {
        rows.append({row->name(), row->countText(), row->barFraction()});
    }
    const QList<std::tuple<QString, QString, qreal>> expectedRows{{"Casual", "3 rewrites", 3.0 / 9},
                                                                  {"Improve Prompt", "9 rewrites", 1.0},
                                                                  {"Unknown", "1 rewrite", 1.0 / 9}};
    EXPECT_EQ(rows, expectedRows);

    const auto* dayBars = child<UsageDayBars>(*home);
    QList<qreal> heights;
    for (const QRectF& bar : dayBars->barRects()) {
        heights.append(bar.height());
    }
    // The busiest day, 10, gets the full 84 and a day with 1 gets a tenth of that, 8.4. A day with
    // 0 would have no height, but is drawn 4 high.
    EXPECT_EQ(heights, QList<qreal>({4, 8.4, 84}));
    EXPECT_EQ(dayBars->toolTipAt(dayBars->barRects()[1].center().toPoint()), "1 total rewrite");
    EXPECT_EQ(dayBars->toolTipAt(dayBars->barRects()[2].center().toPoint()), "10 total rewrites");
    EXPECT_EQ(home->findChild<QLabel*>("usageFirstDay")->text(), "2026-01-03");
    EXPECT_EQ(home->findChild<QLabel*>("usageLastDay")->text(), "2026-01-05");
}

// A count below zero is a fault in the service's data; the cards show 0 for it, with the word
// that goes with 0, never "Today -5" or "-3 rewrite".
TEST_F(UsageDashboardTest, NegativeCountsShowAsZero) {
    // Each kind of count has a negative here, beside one day with a real 2, so the chart still has
    // something to scale to.
    UsageStats stats = report(-7, {{"casual", -3}, {"concise", -1}}, {{"2026-01-04", -1}, {"2026-01-05", 2}});
    stats.summary.todayRewrites = -5;
    stats.summary.last7DaysRewrites = -1;
    service.control().script("/api/native/usage", {usageAnswer(stats)});
    HomeDetailView* home = showHome();
    ASSERT_TRUE(waitUntil([&] { return home->body() == HomeDetailView::Body::cards; }));
    // A total of -7 is treated like 0, so the card for a user without rewrites appears.
    EXPECT_NE(child<UsageGettingStartedCard>(*home), nullptr) << "nothing counted yet";
    QStringList values;
    for (const UsageSummaryCell* cell : child<UsageOverviewGrid>(*home)->cells()) {
        values.append(cell->metric().value);
    }
    EXPECT_EQ(values, QStringList({"0", "0", "0", "Improve Prompt"}));
    QStringList counts;
    for (const UsageToneRow* row : child<UsageToneBreakdown>(*home)->rows()) {
        counts.append(row->countText());
    }
    // The noun goes with the number shown: -1 becomes "0 rewrites", not "0 rewrite".
    EXPECT_EQ(counts, QStringList({"0 rewrites", "0 rewrites"}));
    const auto* dayBars = child<UsageDayBars>(*home);
    // The day with -1 still has a bar that can be hovered, and its tooltip says 0 too.
    EXPECT_EQ(dayBars->toolTipAt(dayBars->barRects()[0].center().toPoint()), "0 total rewrites");
}

TEST_F(UsageDashboardTest, ANewUserGetsTheGettingStartedCardAndEmptyMessages) {
    // The double's own report: nothing rewritten yet.
    HomeDetailView* home = showHome();
    ASSERT_TRUE(waitUntil([&] { return home->body() == HomeDetailView::Body::cards; }));
    const auto* started = child<UsageGettingStartedCard>(*home);
    ASSERT_NE(started, nullptr);
    // First in the layout, so it stands above the other cards.
    EXPECT_EQ(home->findChild<QWidget*>("usageBody")->layout()->itemAt(0)->widget(), started);
    // Compared with the shortcut currently set, so the check does not depend on which keys are the
    // default.
    EXPECT_EQ(UsageGettingStartedCard::shortcutText(shortcuts),
              shortcuts.shortcut(ShortcutAction::rewriteSelection).displayString());
    QStringList empties;
    for (const EmptyUsageMessage* message : home->findChildren<EmptyUsageMessage*>()) {
        empties.append(message->text());
    }
    // Looks for this one message among those found, since other cards may show empty messages of
    // their own.
    EXPECT_TRUE(empties.contains("No completed rewrites counted yet."));
}

TEST_F(UsageDashboardTest, FailuresShowTheRetryCountThenContactSupport) {
    // Four failures: one for the first request and one for each of the three retries.
    service.control().script("/api/native/usage", {answer(500), answer(500), answer(500), answer(500)});
    HomeDetailView* home = showHome();
    ASSERT_TRUE(waitUntil([&] { return child<UsageInlineError>(*home) != nullptr; }));
    EXPECT_EQ(home->body(), HomeDetailView::Body::nothing) << "no placeholder under the error";
    EXPECT_EQ(home->findChild<QLabel*>("usageErrorMessage")->text(), "Unable to connect to the server.");
    // The count names the retry that is coming: after the first failure it already says 1 of 3,
    // before that retry is sent.
    EXPECT_EQ(child<UsageInlineError>(*home)->retryText(), "Retrying 1/3 times.");

    // Each advance makes the next retry due. Its failure moves the text on, from 1/3 to 2/3 and
    // then to 3/3.
    for (int retry = 2; retry <= 3; ++retry) {
        clock.advance(UsageStatsStore::retryDelay);
        // The clock is manual but the reply still arrives through the event loop, so the text has
        // to be waited for. The lookup is repeated on each poll and tested for null, as the error
        // view may be missing at that moment.
        ASSERT_TRUE(waitUntil([&] {
            const auto* error = child<UsageInlineError>(*home);
            return error && error->retryText() == QStringLiteral("Retrying %1/3 times.").arg(retry);
        })) << retry;
    }
    // The third advance sends the last retry. When that fails as well, the retry text gives way to
    // the contact support button.
    clock.advance(UsageStatsStore::retryDelay);
    ASSERT_TRUE(waitUntil([&] {
        const auto* error = child<UsageInlineError>(*home);
        return error && error->contactSupportButton();
    }));
    EXPECT_TRUE(child<UsageInlineError>(*home)->retryText().isEmpty());

    // A failed open is told to the user, not swallowed.
    host.openSucceeds = false;
    // Taken before the click, so that only a message caused by it counts.
    const qsizetype hudsBefore = host.huds.size();
    child<UsageInlineError>(*home)->contactSupportButton()->click();
    // The attempt is recorded even though the open is set to fail, so the address can be checked
    // as well.
    ASSERT_EQ(host.opened.size(), 1);
    EXPECT_EQ(host.opened[0], ServiceUrls::support());
    ASSERT_TRUE(waitUntil([&] { return host.huds.size() == hudsBefore + 1; }));
    EXPECT_EQ(host.huds.last(),
              (HudMessage{"Could not open the support page", "exclamationmark.triangle.fill"}));
}

TEST_F(UsageDashboardTest, AnErrorStandsAboveNumbersAlreadyShown) {
    // The answers are used in order: the first fills the cards, the second fails the refresh
    // below.
    service.control().script("/api/native/usage", {usageAnswer(report(4, {}, {})), answer(500)});
    HomeDetailView* home = showHome();
    ASSERT_TRUE(waitUntil([&] { return home->body() == HomeDetailView::Body::cards; }));
    usage.refresh(true, false);
    ASSERT_TRUE(waitUntil([&] { return child<UsageInlineError>(*home) != nullptr; }));
    // Unlike a failure on the first load, which leaves the body empty, this one keeps the cards
    // and adds the error to them.
    EXPECT_EQ(home->body(), HomeDetailView::Body::cards);
    EXPECT_NE(child<UsageOverviewGrid>(*home), nullptr);
}

TEST_F(UsageDashboardTest, OnlyTheProgramsRealWindowsForceARefresh) {
    HomeDetailView* home = showHome();
    ASSERT_TRUE(waitUntil([&] { return home->body() == HomeDetailView::Body::cards; }));
    // Counted once the page has its numbers, so its own first request is already included.
    const std::size_t before = usageRequests();

    // Two kinds of window that must not count: a tool window that refuses focus, and one that
    // could take it.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    panel.show();
    panel.activateWindow();
    QWidget hud(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    hud.show();
    hud.activateWindow();
    // Lets any pending activation be handled first; otherwise the count could be read before a
    // wrong refresh had the chance to start.
    QCoreApplication::processEvents();
    EXPECT_EQ(usageRequests(), before) << "panels and the HUD never refresh";

    QWidget window;
    window.show();
    window.activateWindow();
    // An ordinary window adds exactly one request, which also shows that the unchanged count above
    // was not a page that had stopped listening.
    ASSERT_TRUE(waitUntil([&] { return usageRequests() == before + 1; }));

    struct Case {
        Qt::WindowFlags flags;
        bool counts;
    };
    // Windows and dialogs count; tools, tooltips and popups do not. The last case shows that
    // refusing focus rules out even a plain window.
    for (const Case c :
         {Case{Qt::Window, true}, Case{Qt::Dialog, true}, Case{Qt::Tool, false}, Case{Qt::ToolTip, false},
          Case{Qt::Popup, false}, Case{Qt::Window | Qt::WindowDoesNotAcceptFocus, false}}) {
        // The probe is never shown: the decision is made from its flags alone.
        QWindow probe;
        probe.setFlags(c.flags);
        EXPECT_EQ(AppWindowActivation::isAppWindow(&probe), c.counts) << c.flags.toInt();
    }
}

TEST_F(UsageDashboardTest, TheOverviewFoldsIntoAGridWhenNarrow) {
    UsageOverviewGrid grid(report(1234567, {}, {}));
    grid.resize(900, grid.sizeHint().height());
    grid.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.currentLayout(), UsageOverviewGrid::Layout::row);
    // Takes the height the grid wants at 360 wide, or 200 when it reports none.
    grid.resize(360, grid.heightForWidth(360) > 0 ? grid.heightForWidth(360) : 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.currentLayout(), UsageOverviewGrid::Layout::grid);
    // Widened again to show that the fold is undone and does not depend on the first layout.
    grid.resize(900, 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.currentLayout(), UsageOverviewGrid::Layout::row);
}

// Absurd numbers and dates from the service never widen the page: values shrink as far as the
// dashboard allows and are then cut, dates are cut, and every card keeps inside the page.
TEST_F(UsageDashboardTest, AbsurdNumbersAndDatesStayInsideTheNarrowestPage) {
    // The largest value has 19 digits, far more than a metric cell is laid out for.
    constexpr qint64 huge = std::numeric_limits<qint64>::max();
    // 400 digits without a space, so there is no place where the text could wrap.
    const QString longDate(400, QLatin1Char('9'));
    UsageStats stats =
        report(huge, {{"casual", huge}, {"improvePrompt", 1}}, {{longDate, huge}, {longDate, 0}});
    stats.summary.todayRewrites = huge;
    stats.summary.last7DaysRewrites = huge;
    service.control().script("/api/native/usage", {usageAnswer(stats)});
    HomeDetailView* home = showHome();
    ASSERT_TRUE(waitUntil([&] { return home->body() == HomeDetailView::Body::cards; }));
    // The detail pane of the smallest window beside the widest sidebar.
    constexpr int narrowest = 760 - 340;
    // The page becomes 760 - 340 = 420 wide only after the cards exist, so they must shrink to fit
    // and not merely be built small.
    frame.resize(narrowest, 600);
    home->resize(frame.size());
    // Lets the layouts settle, since the widths below are read directly.
    QCoreApplication::processEvents();
    // No text is cut short without saying so: a label shows its whole text, or cuts it with an
    // ellipsis, and nothing reaches past the page.
    for (const QLabel* label : home->findChild<QWidget*>("usageBody")->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().left(40).toStdString());
        // The label's right edge is translated into the page's coordinates, so nesting inside
        // cards is accounted for.
        EXPECT_LE(label->mapTo(home, QPoint(label->width(), 0)).x(), narrowest);
        // A fitted label is measured by the text it really shows, in its shrunken font. A plain
        // one has no such fallback and must be at least as wide as its size hint. Labels that wrap
        // are left out of the width check, since they may take more lines instead.
        if (const auto* fitted = qobject_cast<const FittedLabel*>(label)) {
            EXPECT_LE(QFontMetricsF(fitted->fittedFont()).horizontalAdvance(fitted->shownText()),
                      label->width());
        } else if (!label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
    }
    for (const char* name : {"usageFirstDay", "usageLastDay"}) {
        const auto* date = home->findChild<FittedLabel*>(name);
        ASSERT_NE(date, nullptr) << name;
        EXPECT_EQ(date->text(), longDate) << "the full date stays for the tooltip and screen readers";
        // Ends in the ellipsis character, so the cut is visible to the reader.
        EXPECT_TRUE(date->shownText().endsWith(QChar(0x2026))) << name;
    }
    const auto* value =
        home->findChild<UsageOverviewGrid*>()->cells().first()->findChild<FittedLabel*>("usageMetricValue");
    ASSERT_NE(value, nullptr);
    // The lower bound is 0.72 of the normal size, rounded down: a 22 pixel font would give 15.84
    // and so a bound of 15.
    EXPECT_GE(value->fittedFont().pixelSize(), static_cast<int>(MainFonts::title2().pixelSize() * 0.72));
    // Strictly smaller, which proves that the huge total did make the text shrink.
    EXPECT_LT(value->fittedFont().pixelSize(), MainFonts::title2().pixelSize());
}

// These tests build the plan card directly from a NativeBilling value and use the host double to
// see what the card reports, opens and tells the user.
class BillingCardTest : public UsageDashboardTest {
protected:
    // The numbers disagree on purpose: 150 used of 100 goes past the limit, and 1234 remaining
    // cannot be derived from the two, so a card that computed it would be caught.
    static NativeBilling billing(const QString& plan) {
        NativeBilling value;
        value.plan = plan;
        value.quotaLimit = 100;
        value.quotaUsed = 150;
        value.quotaRemaining = 1234;
        value.periodEndsAt = "2026-01-05T10:00:00.250Z";
        value.upgradeUrl = "https://billing.example/upgrade";
        value.manageUrl = "https://billing.example/manage";
        return value;
    }
    // Dereferences the result, so the name must belong to a label in the card.
    static QString label(const QWidget& card, const char* name) {
        return card.findChild<QLabel*>(name)->text();
    }
};

TEST_F(BillingCardTest, APlanThatIsNotPremiumOffersUpgradeAndReportsEachAppearance) {
    // Capitalised "Premium" is among the plans that are not premium, so the comparison is
    // case-sensitive, and all three show the plan name "Free".
    for (const char* plan : {"free", "pro", "Premium"}) {
        // The host outlives each card in the loop, so its records are cleared for every plan.
        host.upgradeViews.clear();
        host.opened.clear();
        UsageBillingCard card(host, billing(plan), QStringLiteral("settings"));
        card.show();
        // Hidden and shown again, so two appearances must give two reports; reporting once per
        // card would fail.
        card.hide();
        card.show();
        EXPECT_EQ(host.upgradeViews, QStringList({"settings", "settings"})) << plan;
        EXPECT_EQ(label(card, "planName"), "Free");
        EXPECT_EQ(label(card, "quotaRemaining"), "1,234 rewrites remaining this month");
        EXPECT_EQ(label(card, "quotaUsed"), "150 / 100");
        EXPECT_EQ(label(card, "renewal"), "Renews Jan 5, 2026");
        EXPECT_EQ(card.billingButton()->style().variant, CTButtonStyle::Variant::primary);
        // 150 / 100 is 1.5, but the bar stops at full while the label above still shows the true
        // numbers.
        EXPECT_DOUBLE_EQ(card.quotaBar()->fraction(), 1.0);
        card.billingButton()->click();
        EXPECT_EQ(host.opened, QList<QUrl>{QUrl("https://billing.example/upgrade")});
    }
    // Without a surface name there is nothing to report the view under, so showing the card must
    // leave the list empty.
    UsageBillingCard withoutSurface(host, billing("free"), std::nullopt);
    host.upgradeViews.clear();
    withoutSurface.show();
    EXPECT_TRUE(host.upgradeViews.isEmpty());
}

TEST_F(BillingCardTest, PremiumManagesAndReportsNothing) {
    UsageBillingCard card(host, billing("premium"), QStringLiteral("settings"));
    card.show();
    EXPECT_TRUE(host.upgradeViews.isEmpty());
    EXPECT_EQ(label(card, "planName"), "Premium");
    // The same button changes role with the plan: less prominent here, and opening the manage
    // address instead of the upgrade one.
    EXPECT_EQ(card.billingButton()->style().variant, CTButtonStyle::Variant::secondary);
    card.billingButton()->click();
    EXPECT_EQ(host.opened, QList<QUrl>{QUrl("https://billing.example/manage")});
}

TEST_F(BillingCardTest, NegativeQuotaNumbersShowAsZero) {
    // The limit stays at 100, so the used label must become "0 / 100" and not "-2 / 100".
    NativeBilling negative = billing("free");
    negative.quotaUsed = -2;
    negative.quotaRemaining = -1;
    UsageBillingCard card(host, negative, std::nullopt);
    EXPECT_EQ(label(card, "quotaRemaining"), "0 rewrites remaining this month");
    EXPECT_EQ(label(card, "quotaUsed"), "0 / 100");
}

TEST_F(BillingCardTest, AbsurdQuotaNumbersDoNotWidenTheCard) {
    NativeBilling absurd = billing("free");
    // All three figures get the largest value, so the remaining and used labels are both at their
    // longest.
    absurd.quotaLimit = absurd.quotaUsed = absurd.quotaRemaining = std::numeric_limits<qint64>::max();
    UsageBillingCard card(host, absurd, std::nullopt);
    // The minimum size hint is what a layout respects, so a larger one would force the settings
    // page wider.
    EXPECT_LE(card.minimumSizeHint().width(), 360);
}

TEST_F(BillingCardTest, BadLinksAndRefusedOpensAreToldToTheUser) {
    NativeBilling mail = billing("free");
    // A well-formed address with a scheme the card does not open: the host is never asked, and the
    // message is there right after the click.
    mail.upgradeUrl = "mailto:sales@example.com";
    UsageBillingCard mailCard(host, mail, std::nullopt);
    mailCard.billingButton()->click();
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(host.huds.last(), (HudMessage{"Billing link unavailable", "exclamationmark.triangle.fill"}));

    host.openSucceeds = false;
    UsageBillingCard refused(host, billing("free"), std::nullopt);
    // The earlier card has already left a message, so the wait is for one more than this count.
    const qsizetype hudsBefore = host.huds.size();
    refused.billingButton()->click();
    // Here the link is good and the open itself fails. The outcome may come after the click
    // returns, so it is waited for, and its message differs from the one for a bad link.
    ASSERT_TRUE(waitUntil([&] { return host.huds.size() == hudsBefore + 1; }));
    EXPECT_EQ(host.huds.last(), (HudMessage{"Could not open billing page", "exclamationmark.triangle.fill"}));

    NativeBilling noLimit = billing("free");
    // With a limit of 0 the share 150 / 0 has no value, so the bar must stay empty.
    noLimit.quotaLimit = 0;
    EXPECT_DOUBLE_EQ(UsageBillingCard(host, noLimit, std::nullopt).quotaBar()->fraction(), 0.0);
}

}  // namespace
}  // namespace tavlen
