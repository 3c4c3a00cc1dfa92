// One row per tone of the usage report, in the service's order: the tone's tile, name and count,
// and a bar against the largest count. Tones the app does not know show as "Unknown".
#pragma once

#include "model/UsageModels.h"
#include "ui/kit/SettingCard.h"

namespace tavlen {

class UsageProgressBar;

class UsageToneRow : public QWidget {
    Q_OBJECT

public:
    UsageToneRow(const UsageToneStats& stats, qint64 maxCount, QWidget* parent = nullptr);

    QString name() const { return name_; }
    QString countText() const { return countText_; }
    qreal barFraction() const;

private:
    QString name_;
    QString countText_;
    UsageProgressBar* bar_;
};

class UsageToneBreakdown : public SettingCard {
    Q_OBJECT

public:
    explicit UsageToneBreakdown(const UsageStats& stats, QWidget* parent = nullptr);

    QList<UsageToneRow*> rows() const;
};

}  // namespace tavlen
