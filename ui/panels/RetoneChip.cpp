/*
 * Lays out a tone's icon, title and number as child widgets and paints the rounded background
 * beneath them. Whether the tone is current is fixed at construction and picks the colours, so a
 * change of tone needs new chips, which RetoneSection::setTones builds. Clicks come from the
 * PressableButton base.
 */
#include "ui/panels/RetoneChip.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToneIconChip.h"
#include "ui/kit/ToneText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace tavlen {
namespace {

// The number's badge. Its size is fixed from the measured text, so the font is set before
// measuring.
class ChipNumber : public QWidget {
public:
    ChipNumber(int number, ThemeColor colour, ThemeColor wash)
        : number_(QString::number(number)), colour_(std::move(colour)), wash_(std::move(wash)) {
        setFont(CTTheme::caption2Font());
        const QFontMetricsF metrics(font());
        // Rounded up before padding, so no digit is cut: a text 6.2 wide and 12.5 high gives 15 by
        // 15.
        setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(number_))) + 8,
                     static_cast<int>(std::ceil(metrics.height())) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRounded(painter, QRectF(rect()), 4, withOpacity(wash_.resolve(), 0.14));
        painter.setPen(colour_.resolve());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, number_);
    }

private:
    QString number_;
    ThemeColor colour_;
    ThemeColor wash_;
};

}  // namespace

RetoneChip::RetoneChip(RewriteTone tone, int number, bool current, QWidget* parent)
    : PressableButton(parent), tone_(tone), current_(current) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(5);
    row->addWidget(new ToneIconChip(tone, 22, current));
    // The current tone's words take its readable text colour; the washes behind them keep the tint.
    const ThemeColor name = current ? ThemeColor(toneText(tone)) : ThemeColor(CTTheme::primaryText());
    row->addWidget(new ThemedLabel(title(tone), CTTheme::captionFont(QFont::Medium), name));
    const ThemeColor numberColour =
        current ? ThemeColor(toneText(tone)) : ThemeColor(CTTheme::secondaryText());
    const ThemeColor numberWash = current ? ThemeColor(tint(tone)) : ThemeColor(CTTheme::secondaryText());
    row->addWidget(new ChipNumber(number, numberColour, numberWash));
    // Keeps the chip at its size hint; the spare width goes to the strip's trailing stretch.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusRingRadius(8);
    setToolTip(tr("Rewrite as %1 (%2)").arg(title(tone)).arg(number));
    setAccessibleName(tr("Rewrite as %1").arg(title(tone)));
    setAccessibleDescription(tr("Press %1").arg(number));
}

void RetoneChip::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before the base class paints, since a widget takes one
        // active painter at a time; the base then draws over the fill.
        QPainter painter(this);
        const QColor fill = current_ ? withOpacity(tint(tone_), 0.14) : themed(CTTheme::faintFill());
        paintRounded(painter, QRectF(rect()), 8, fill);
    }
    PressableButton::paintEvent(event);
}

}  // namespace tavlen
