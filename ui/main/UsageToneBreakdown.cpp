/*
 * Shows how the rewrites divide among tones, as a card built once from a usage report. The card
 * finds the largest count first and hands it to each row, so all bars share one scale. A row works
 * out its texts, tile and bar in its constructor and has no way to update them; fresh figures need
 * a new card.
 */
#include "ui/main/UsageToneBreakdown.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/RewriteTone.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/FittedLabel.h"
#include "ui/kit/ProgramTranslations.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToneIconChip.h"
#include "ui/main/SymbolTile.h"
#include "ui/main/UsageCards.h"
#include "ui/main/UsageFigures.h"

namespace tavlen {

namespace {

constexpr int iconSide = 28;

}  // namespace

UsageToneRow::UsageToneRow(const UsageToneStats& stats, qint64 maxCount, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("usageToneRow"));
    // An unrecognised raw value gives an empty optional, and the colour, name and tile below each
    // fall back on that.
    const std::optional<RewriteTone> tone = rewriteToneFromRawValue(stats.tone);
    const ThemeColor color = tone ? ThemeColor(tint(*tone)) : ThemeColor(CTTheme::secondaryText());
    name_ = tone ? title(*tone) : tr("Unknown");
    // The plural form is picked from shownCount, while the digits come from the formatted count
    // put in for %1.
    countText_ = tr("%1 rewrite(s)", nullptr, pluralCount(UsageFigures::shownCount(stats.rewriteCount)))
                     .arg(UsageFigures::count(stats.rewriteCount));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (tone) {
        row->addWidget(new ToneIconChip(*tone, iconSide, false));
    } else {
        // A tone the app does not know: a question mark on the secondary colour.
        row->addWidget(new SymbolTile(QStringLiteral("questionmark"), CTTheme::secondaryText(),
                                      {iconSide, 6, 12, 0.12}));
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->addWidget(new ThemedLabel(name_, CTTheme::bodyEmphasis(), CTTheme::ink()));
    line->addStretch();
    auto* count = new FittedLabel(countText_, CTTheme::caption(), CTTheme::secondaryText());
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(count);
    texts->addLayout(line);
    // Both sides are converted before dividing, since whole numbers would drop the fraction: 5
    // rewrites against a maximum of 20 fill 0.25 of the bar.
    bar_ = new UsageProgressBar(static_cast<qreal>(stats.rewriteCount) / static_cast<qreal>(maxCount), color);
    texts->addWidget(bar_);
    row->addLayout(texts, 1);
    setAccessibleName(name_ + QStringLiteral(", ") + countText_);
}

qreal UsageToneRow::barFraction() const {
    return bar_->fraction();
}

UsageToneBreakdown::UsageToneBreakdown(const UsageStats& stats, QWidget* parent)
    : SettingCard(std::nullopt, new QWidget, parent) {
    setObjectName(QStringLiteral("usageToneBreakdown"));
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Returning here means no row is created and no maximum is taken from an empty list; rows() is
    // then empty.
    if (stats.tones.isEmpty()) {
        layout->addWidget(
            new EmptyUsageMessage(QStringLiteral("chart.bar"), tr("No completed rewrites counted yet.")));
        return;
    }
    const qint64 maxCount = UsageFigures::maxToneCount(stats.tones);
    for (const UsageToneStats& tone : stats.tones) {
        layout->addWidget(new UsageToneRow(tone, maxCount));
    }
}

QList<UsageToneRow*> UsageToneBreakdown::rows() const {
    // The search has to be recursive, as it is by default: the rows are children of content(), not
    // direct children of the card.
    return findChildren<UsageToneRow*>();
}

}  // namespace tavlen
