/*
 * Draws daily counts as a row of bars and puts the first and last dates below it. barRects() is
 * the single source of geometry: painting and the tooltip lookup both call it, so the pointer
 * matches what is drawn at the current width. Its rectangles have the same indexes as days_, which
 * both callers use to find the day's count.
 */
#include "ui/main/UsageDayBarChart.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "ui/kit/CTTheme.h"
#include "ui/kit/FittedLabel.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ProgramTranslations.h"
#include "ui/main/UsageCards.h"
#include "ui/main/UsageFigures.h"

namespace tavlen {

// days_ is declared before maxCount_, so it is filled first and the maximum is taken from the
// member, not from the moved-from parameter. Swapping the two declarations would break this.
UsageDayBars::UsageDayBars(QList<UsageDayStats> days, QWidget* parent)
    : QWidget(parent), days_(std::move(days)), maxCount_(UsageFigures::maxDayCount(days_)) {
    setObjectName(QStringLiteral("usageDayBars"));
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QList<QRectF> UsageDayBars::barRects() const {
    QList<QRectF> rects;
    if (days_.isEmpty()) {
        return rects;
    }
    const qreal count = static_cast<qreal>(days_.size());
    // The gaps are taken off first and the rest is shared: 30 days in a width of 300 leave 300 -
    // 87 = 213, or 7.1 for each bar. The minimum of 1 keeps bars visible in a very narrow widget,
    // where the row then runs past the right edge.
    const qreal barWidth = std::max(1.0, (width() - barSpacing * (count - 1)) / count);
    for (qsizetype i = 0; i < days_.size(); ++i) {
        const qreal barHeight = UsageFigures::dayBarHeight(days_[i].rewriteCount, maxCount_);
        // The y coordinate grows downwards, so taking the bar's height from the widget's makes the
        // bars stand on a common base line.
        rects.append(QRectF(static_cast<qreal>(i) * (barWidth + barSpacing), height() - barHeight, barWidth,
                            barHeight));
    }
    return rects;
}

QString UsageDayBars::toolTipAt(const QPoint& position) const {
    const QList<QRectF> rects = barRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        // The vertical position is not tested, so the empty space above a short bar answers for
        // its day too. The right edge is excluded, which makes it part of the gap.
        if (position.x() >= rects[i].left() && position.x() < rects[i].right()) {
            return tr("%1 total rewrite(s)", nullptr,
                      pluralCount(UsageFigures::shownCount(days_[i].rewriteCount)))
                .arg(UsageFigures::count(days_[i].rewriteCount));
        }
    }
    return {};
}

bool UsageDayBars::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            // Moving from a bar into a gap must remove the tooltip of the bar just left.
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void UsageDayBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> rects = barRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QColor fill = days_[i].rewriteCount != 0 ? withOpacity(themed(CTTheme::ink()), 0.74)
                                                       : themed(CTTheme::subtleFill());
        // The radius is at most half the bar's width, so a bar 1 wide gets 0.5 instead of 3.
        paintRounded(painter, rects[i], std::min(3.0, rects[i].width() / 2), fill);
    }
}

UsageDayBarChart::UsageDayBarChart(const QList<UsageDayStats>& days, QWidget* parent)
    : SettingCard(tr("LAST 30 DAYS"), new QWidget, parent) {
    setObjectName(QStringLiteral("usageDayBarChart"));
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (days.isEmpty()) {
        layout->addWidget(
            new EmptyUsageMessage(QStringLiteral("calendar.badge.clock"),
                                  tr("Daily usage will appear after your first completed rewrite.")));
        // Returning here also protects first() and last() below, which must not be called on an
        // empty list.
        return;
    }
    layout->addWidget(new UsageDayBars(days));
    auto* labels = new QHBoxLayout;
    // The dates are the service's text, shown as they come, but never wider than the card.
    auto* first = new FittedLabel(days.first().date, CTTheme::caption(), CTTheme::secondaryText());
    first->setObjectName(QStringLiteral("usageFirstDay"));
    auto* last = new FittedLabel(days.last().date, CTTheme::caption(), CTTheme::secondaryText());
    last->setObjectName(QStringLiteral("usageLastDay"));
    last->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labels->addWidget(first);
    labels->addStretch();
    labels->addWidget(last);
    layout->addLayout(labels);
}

}  // namespace tavlen
