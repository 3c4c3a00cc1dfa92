/*
 * Arranges the headline metrics as cells in one grid layout that switches between two shapes. The
 * constructor creates cells and dividers once; afterwards resizeEvent() compares the available
 * width with rowWidth() and arrange() moves the same widgets to new positions. The members cells_
 * and dividers_ keep the order that arrange() uses to compute columns, with one divider fewer than
 * cells.
 */
#include "ui/main/UsageOverviewGrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/CTTheme.h"
#include "ui/kit/FittedLabel.h"
#include "ui/main/MainFonts.h"
#include "ui/main/ThemedSymbol.h"

namespace tavlen {

namespace {

constexpr int gridSpacing = 16;
constexpr int cellPadding = 16;
// A value too wide for its cell shrinks to this much of its size before it is cut.
constexpr qreal valueScale = 0.72;

// The colour is looked up at each paint, so the line needs no stored colour to update.
class Divider : public QWidget {
public:
    Divider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themed(CTTheme::divider())); }
};

}  // namespace

UsageSummaryCell::UsageSummaryCell(const UsageMetric& metric, QWidget* parent)
    : QWidget(parent), metric_(metric) {
    setObjectName(QStringLiteral("usageSummaryCell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(cellPadding, 0, cellPadding, 0);
    layout->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(themedSymbol(metric.systemImage, 13, metric.tint));
    heading->addWidget(new FittedLabel(metric.title, CTTheme::caption(), CTTheme::secondaryText()), 1);
    layout->addLayout(heading);
    auto* value = new FittedLabel(metric.value, MainFonts::title2(), CTTheme::ink(), valueScale);
    value->setObjectName(QStringLiteral("usageMetricValue"));
    layout->addWidget(value);
    setAccessibleName(metric.title + QStringLiteral(": ") + metric.value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The card picks the row or the grid from the width it is given; the cells' text must not
    // hold the window wider than that.
    setMinimumWidth(1);
}

UsageOverviewGrid::UsageOverviewGrid(const UsageStats& stats, QWidget* parent)
    : SettingCard(std::nullopt, new QWidget, parent), grid_(new QGridLayout(content())) {
    setObjectName(QStringLiteral("usageOverviewGrid"));
    grid_->setContentsMargins(0, 0, 0, 0);
    for (const UsageMetric& metric : UsageFigures::metrics(stats.summary)) {
        cells_.append(new UsageSummaryCell(metric, content()));
    }
    for (qsizetype i = 1; i < cells_.size(); ++i) {
        dividers_.append(new Divider);
        // The dividers need a parent before arrange() makes them visible, since a widget without
        // one would appear as a window of its own.
        dividers_.last()->setParent(content());
    }
    arrange(Layout::row);
}

int UsageOverviewGrid::rowWidth() const {
    // Each divider is 1 wide, so their number is also their total width: four cells of 120 and
    // three dividers need 483. The cells' size hints are used because their minimum width is set
    // to 1.
    int width = static_cast<int>(dividers_.size());
    for (const UsageSummaryCell* cell : cells_) {
        width += cell->sizeHint().width();
    }
    return width;
}

void UsageOverviewGrid::resizeEvent(QResizeEvent* event) {
    SettingCard::resizeEvent(event);
    // The card's own width: its layout may not have passed the new size to the content yet.
    const QMargins margins = layout()->contentsMargins();
    // An exact fit still counts as a row.
    arrange(width() - margins.left() - margins.right() >= rowWidth() ? Layout::row : Layout::grid);
}

void UsageOverviewGrid::arrange(Layout layout) {
    // Most resizes do not cross the threshold and stop here. arranged_ makes the first call run
    // whatever value layout_ starts with.
    if (arranged_ && layout == layout_) {
        return;
    }
    arranged_ = true;
    layout_ = layout;
    for (QWidget* widget : cells_) {
        // removeWidget() takes the widget out of the layout without deleting it, so it can be
        // added again at another position.
        grid_->removeWidget(widget);
    }
    for (QWidget* divider : dividers_) {
        grid_->removeWidget(divider);
        divider->setVisible(layout == Layout::row);
    }
    if (layout == Layout::row) {
        grid_->setHorizontalSpacing(0);
        grid_->setVerticalSpacing(0);
        for (int i = 0; i < cells_.size(); ++i) {
            // Cells take the even columns and dividers the odd ones between them: with four cells,
            // columns 0, 2, 4 and 6, and dividers in 1, 3 and 5.
            grid_->addWidget(cells_[i], 0, 2 * i);
            grid_->setColumnStretch(2 * i, 1);
            if (i > 0) {
                grid_->addWidget(dividers_[i - 1], 0, 2 * i - 1);
                grid_->setColumnStretch(2 * i - 1, 0);
            }
        }
    } else {
        grid_->setHorizontalSpacing(gridSpacing);
        grid_->setVerticalSpacing(gridSpacing);
        // The grid layout remembers stretch for columns that are now empty. Without this reset,
        // columns 2, 4 and 6 of an earlier row would still claim width beside the two in use.
        for (int column = 0; column < 2 * cells_.size(); ++column) {
            grid_->setColumnStretch(column, column < 2 ? 1 : 0);
        }
        for (int i = 0; i < cells_.size(); ++i) {
            // Cells fill the grid row by row: index 2 goes to row 1, column 0, and index 3 to row
            // 1, column 1.
            grid_->addWidget(cells_[i], i / 2, i % 2);
        }
    }
}

}  // namespace tavlen
