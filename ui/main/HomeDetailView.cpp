/*
 * Shows the usage store's state in a scrolling column with two slots, one for the error and one
 * for the body. The store's signals drive refreshError and showBody, which empty their slot and
 * build new widgets from what the store holds at that moment. Showing the page or activating a
 * program window only asks the store to refresh; the results come back through those same signals.
 */
#include "ui/main/HomeDetailView.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "stores/UsageStatsStore.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/main/AppWindowActivation.h"
#include "ui/main/MainFonts.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/UsageCards.h"
#include "ui/main/UsageDayBarChart.h"
#include "ui/main/UsageFigures.h"
#include "ui/main/UsageOverviewGrid.h"
#include "ui/main/UsageStateViews.h"
#include "ui/main/UsageToneBreakdown.h"

namespace tavlen {

namespace {

QWidget* slot(const QString& name) {
    auto* widget = new QWidget;
    widget->setObjectName(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return widget;
}

// Deletes the widgets immediately, so no pointer to a slot's content may be kept across a call.
void clear(QWidget* slotWidget) {
    while (QLayoutItem* item = slotWidget->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

HomeDetailView::HomeDetailView(MainWindowHost& host, NativeUser user, QWidget* parent)
    : ThemedPage(QStringLiteral("homeDetail"), parent),
      host_(host),
      user_(std::move(user)),
      errorSlot_(slot(QStringLiteral("usageErrorSlot"))),
      bodySlot_(slot(QStringLiteral("usageBody"))) {
    setWindowTitle(tr("Home"));
    QVBoxLayout* column = scrollingColumn(*this, windowTitle(), maximumColumnWidth, 16);
    auto* header = new ThemedLabel(tr("Your writing, at a glance"), MainFonts::title2(), CTTheme::ink());
    header->setObjectName(QStringLiteral("homeHeader"));
    column->addWidget(header);
    column->addWidget(errorSlot_);
    column->addWidget(bodySlot_);
    column->addStretch();

    UsageStatsStore& usage = host_.usageStatsStore();
    // An error can change which body is wanted: a failed first load turns loading into nothing.
    // Without a rebuild, cards already on show stay untouched.
    connect(&usage, &UsageStatsStore::errorMessageChanged, this, [this] {
        refreshError();
        showBody(false);
    });
    connect(&usage, &UsageStatsStore::retryAttemptChanged, this, &HomeDetailView::refreshError);
    connect(&usage, &UsageStatsStore::hasExhaustedRetriesChanged, this, &HomeDetailView::refreshError);
    connect(&usage, &UsageStatsStore::statsChanged, this, [this] { showBody(true); });
    connect(new AppWindowActivation(this), &AppWindowActivation::appWindowActivated, this, [this] {
        if (isVisible()) {
            host_.usageStatsStore().refresh(true, false);
        }
    });
    refreshError();
    // Has to force the build: body_ starts as loading, so an unforced call in that state would
    // return early and leave the slot empty.
    showBody(true);
}

void HomeDetailView::showEvent(QShowEvent* event) {
    ThemedPage::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored,
    // and start no refresh here.
    if (!event->spontaneous()) {
        host_.usageStatsStore().refresh(false, false);
    }
}

void HomeDetailView::refreshError() {
    clear(errorSlot_);
    const UsageStatsStore& usage = host_.usageStatsStore();
    if (const auto& message = usage.errorMessage()) {
        errorSlot_->layout()->addWidget(new UsageInlineError(host_, *message, usage.retryAttempt(),
                                                             UsageStatsStore::maxRetryAttempts,
                                                             usage.hasExhaustedRetries()));
    }
    // A hidden slot takes no spacing in the column, so the body moves up when there is no error.
    errorSlot_->setVisible(usage.errorMessage().has_value());
}

void HomeDetailView::showBody(bool rebuild) {
    const UsageStatsStore& usage = host_.usageStatsStore();
    // Numbers win over an error: if a refresh fails after an earlier success, the cards stay and
    // the error appears above them. An error without numbers gives an empty body.
    const Body wanted = usage.stats() ? Body::cards : usage.errorMessage() ? Body::nothing : Body::loading;
    if (!rebuild && wanted == body_) {
        return;  // what shows is current, and a running placeholder keeps its shimmer going
    }
    body_ = wanted;
    clear(bodySlot_);
    QLayout* layout = bodySlot_->layout();
    switch (wanted) {
        case Body::loading:
            layout->addWidget(new UsageLoadingState);
            break;
        case Body::nothing:
            break;
        case Body::cards: {
            const UsageStats& stats = *usage.stats();
            // Tests the count as it is displayed. The getting-started card is added above the
            // other cards and does not replace them.
            if (UsageFigures::shownCount(stats.summary.totalRewrites) == 0) {
                layout->addWidget(new UsageGettingStartedCard(host_.shortcutStore()));
            }
            layout->addWidget(new UsageOverviewGrid(stats));
            layout->addWidget(new UsageToneBreakdown(stats));
            layout->addWidget(new UsageDayBarChart(stats.days));
            break;
        }
    }
}

}  // namespace tavlen
