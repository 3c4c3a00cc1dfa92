// The four headline numbers in one card: a single row with dividers when the card is wide enough
// for every cell at its natural width, else a two-by-two grid without dividers.
#pragma once

#include "model/UsageModels.h"
#include "ui/kit/SettingCard.h"
#include "ui/main/UsageFigures.h"

class QGridLayout;

namespace tavlen {

class UsageSummaryCell : public QWidget {
    Q_OBJECT

public:
    explicit UsageSummaryCell(const UsageMetric& metric, QWidget* parent = nullptr);

    const UsageMetric& metric() const { return metric_; }

private:
    UsageMetric metric_;
};

class UsageOverviewGrid : public SettingCard {
    Q_OBJECT

public:
    enum class Layout { row, grid };

    explicit UsageOverviewGrid(const UsageStats& stats, QWidget* parent = nullptr);

    Layout currentLayout() const { return layout_; }
    QList<UsageSummaryCell*> cells() const { return cells_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(Layout layout);
    int rowWidth() const;

    QGridLayout* grid_;
    QList<UsageSummaryCell*> cells_;
    QList<QWidget*> dividers_;
    Layout layout_ = Layout::grid;
    bool arranged_ = false;
};

}  // namespace tavlen
