// "LAST 30 DAYS": one bar per day of the report, in the service's order, scaled against the
// busiest day, with the first and last dates under them. Each bar names its count in a tooltip.
#pragma once

#include "model/UsageModels.h"
#include "ui/kit/SettingCard.h"

namespace tavlen {

class UsageDayBars : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 88;
    static constexpr int barSpacing = 3;

    explicit UsageDayBars(QList<UsageDayStats> days, QWidget* parent = nullptr);

    // Each bar's rectangle in this widget, in the days' order.
    QList<QRectF> barRects() const;
    // "12 total rewrites" for the day under `position`, empty between bars.
    QString toolTipAt(const QPoint& position) const;

    QSize sizeHint() const override { return {300, rowHeight}; }
    QSize minimumSizeHint() const override { return {1, rowHeight}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<UsageDayStats> days_;
    qint64 maxCount_;
};

class UsageDayBarChart : public SettingCard {
    Q_OBJECT

public:
    explicit UsageDayBarChart(const QList<UsageDayStats>& days, QWidget* parent = nullptr);
};

}  // namespace tavlen
