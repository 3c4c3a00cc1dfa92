/*
 * Lays out one tone as a pressable row and paints the small number badge at its right end. The
 * highlight comes from outside through ToneRow::setHighlighted, which hands it on to the chip and
 * the badge and reports a change to assistive technology. The pointer entering the row just emits
 * hovered, so whoever listens decides whether the highlight moves.
 */
#include "ui/panels/ToneRow.h"

#include "ui/kit/AccessibleButton.h"
#include "ui/kit/AccessibleFactory.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToneIconChip.h"
#include "ui/kit/ToneText.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavlen {
namespace {

// Assistive technology reads the highlighted row as selected.
class AccessibleToneRow : public AccessibleButton {
public:
    explicit AccessibleToneRow(ToneRow* row) : AccessibleButton(row) {}

    // Built afresh on each query from the row's own flag, so there is no second copy here to keep
    // in step.
    QAccessible::State state() const override {
        QAccessible::State state = AccessibleButton::state();
        state.selectable = true;
        state.selected = static_cast<ToneRow*>(widget())->isHighlighted();
        return state;
    }
};

}  // namespace

// The chip and the badge start without a parent; adding them to the layout installed on this row
// makes the row their owner.
ToneRow::ToneRow(RewriteTone tone, int number, QWidget* parent)
    : PressableButton(parent),
      tone_(tone),
      chip_(new ToneIconChip(tone, 30, false)),
      badge_(new NumberBadge(number, tone)) {
    provideAccessibleInterface<ToneRow, AccessibleToneRow>();
    // The picker moves its highlight with the arrow keys and picks with Return or a digit; a Tab
    // stop on each row would be a second, competing cursor.
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    row->addWidget(chip_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new ThemedLabel(title(tone), CTTheme::bodyEmphasis(), CTTheme::primaryText()));
    texts->addWidget(new ThemedLabel(subtitle(tone), CTTheme::caption(), CTTheme::secondaryText()));
    row->addLayout(texts);
    row->addStretch(1);
    row->addWidget(badge_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title(tone) + QStringLiteral(", ") + subtitle(tone));
    setAccessibleDescription(tr("Press %1 to select").arg(number));
}

void ToneRow::setHighlighted(bool highlighted) {
    // The event goes out only on a real change, and after the flag is stored, because a client may
    // answer it by reading state(). In a state change event, selected = true names the bit that
    // changed, not its new value, so it is the same for highlighting and unhighlighting.
    if (highlighted_ != highlighted) {
        highlighted_ = highlighted;
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    chip_->setActive(highlighted);
    badge_->setHighlighted(highlighted);
}

void ToneRow::enterEvent(QEnterEvent* event) {
    PressableButton::enterEvent(event);
    emit hovered();
}

NumberBadge::NumberBadge(int number, RewriteTone tone, QWidget* parent)
    : QWidget(parent), number_(number), tone_(tone) {
    setFont(CTTheme::caption());
    setFixedSize(18, 18);
}

void NumberBadge::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

// Without the highlight this one colour serves both the number and, at 0.14 opacity, the wash
// behind it.
QColor NumberBadge::colour() const {
    return highlighted_ ? themed(toneText(tone_)) : themed(CTTheme::secondaryText());
}

QSize NumberBadge::sizeHint() const {
    return {18, 18};
}

void NumberBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The wash keeps the vivid tint; only the number takes the readable text colour.
    paintRounded(painter, QRectF(rect()), 4, withOpacity(highlighted_ ? tint(tone_) : colour(), 0.14));
    painter.setPen(colour());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
}

}  // namespace tavlen
