/*
 * Builds the tone chips anew on setTones and passes a click on to onRetone_ with that chip's tone.
 * chips_ lists the chips in tone order without owning them.
 */
#include "ui/panels/RetoneSection.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/panels/RetoneChip.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavlen {

RetoneSection::RetoneSection(std::function<void(RewriteTone)> onRetone, QWidget* parent)
    : QWidget(parent), onRetone_(std::move(onRetone)) {}

void RetoneSection::setTones(const QList<RewriteTone>& tones, RewriteTone current) {
    chips_.clear();
    // The layout does not own the widgets, so both are removed, and before the early return: with
    // one tone left, no old chip remains.
    delete layout();
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    setVisible(tones.size() >= 2);
    if (tones.size() < 2) {
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new ThemedLabel(tr("Try another tone"), CTTheme::caption(), CTTheme::secondaryText());
    label->setTextOpacity(0.9);
    column->addWidget(label);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (qsizetype i = 0; i < tones.size(); ++i) {
        const RewriteTone tone = tones[i];
        // Counts from 1, matching RewritePreviewView::handleKey, which subtracts 1 again: the tone
        // at index 2 shows 3.
        auto* chip = new RetoneChip(tone, static_cast<int>(i) + 1, tone == current);
        connect(chip, &RetoneChip::clicked, this, [this, tone] { onRetone_(tone); });
        row->addWidget(chip);
        chips_ << chip;
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    // Measured once the chips are in the strip, since they determine its height; with the scroll
    // bars off, none of it is taken up.
    scroll->setFixedHeight(strip->sizeHint().height());
    column->addWidget(scroll);
    label->show();  // added to a parent that may already be visible
    scroll->show();
}

}  // namespace tavlen
