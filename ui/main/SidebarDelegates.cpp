#include "ui/main/SidebarDelegates.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/main/HistoryListModel.h"

namespace tavlen {

namespace {

constexpr int horizontalInset = 8;
constexpr int verticalPadding = 4;
constexpr qreal chipSize = 26;

// The row of the list's current item carries the focus ring while the list has the focus.
void paintRowBackground(QPainter& painter, const QStyleOptionViewItem& option) {
    constexpr qreal radius = 6;
    const QRectF box = QRectF(option.rect).adjusted(2, 1, -2, -1);
    if (option.state & QStyle::State_Selected) {
        paintRounded(painter, box, radius, themed(CTTheme::strongFill()));
    } else if (option.state & QStyle::State_MouseOver) {
        paintRounded(painter, box, radius, themed(CTTheme::faintFill()));
    }
    if (option.state & QStyle::State_HasFocus) {
        paintFocusRing(painter, box, radius);
    }
}

// Draws `text` wrapped into at most `maxLines` lines of `width`, the last one elided. A word
// longer than a line, such as a link, is broken where the line ends, so that it too ends in "…"
// rather than being cut at the row's edge. A right-to-left text is set against the right edge, as
// the detail page sets its paragraphs.
void drawWrapped(QPainter& painter, const QPointF& topLeft, qreal width, const QString& text,
                 const QFont& font, int maxLines) {
    const QFontMetricsF metrics(font);
    QTextOption option;
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);  // the leading edge: mirrored for right-to-left text
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = topLeft.y();
    for (int line = 0; line < maxLines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) {
            break;
        }
        textLine.setLineWidth(width);
        const bool last = line == maxLines - 1;
        const QString lineText =
            last ? metrics.elidedText(text.mid(textLine.textStart()), Qt::ElideRight, width)
                 : text.mid(textLine.textStart(), textLine.textLength());
        painter.drawText(QRectF(topLeft.x(), y, width, metrics.lineSpacing()), lineText, option);
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

}  // namespace

void NavigationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintRowBackground(*painter, option);
    const QRectF row = QRectF(option.rect).adjusted(horizontalInset, 0, -horizontalInset, 0);
    const QRectF symbol(row.left(), row.center().y() - 9, 18, 18);
    paintSymbol(*painter, symbol, index.data(SymbolRole).toString(), themed(CTTheme::accent()), 15);
    painter->setFont(CTTheme::body());
    painter->setPen(themed(CTTheme::ink()));
    painter->drawText(row.adjusted(26, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    painter->restore();
}

QSize NavigationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight};
}

int HistoryRowDelegate::rowHeight() {
    const qreal lines = QFontMetricsF(CTTheme::bodyEmphasis()).lineSpacing() + 2 +
                        2 * QFontMetricsF(CTTheme::caption()).lineSpacing() + 2 +
                        QFontMetricsF(CTTheme::caption2Font()).lineSpacing();
    return static_cast<int>(std::ceil(lines)) + 2 * verticalPadding + 4;
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto* model = qobject_cast<const HistoryListModel*>(index.model());
    if (!model) {
        return;
    }
    const HistoryRowText text = HistoryRowText::of(model->sessionAt(index.row()));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintRowBackground(*painter, option);

    const QRectF row =
        QRectF(option.rect).adjusted(horizontalInset, verticalPadding + 2, -horizontalInset, 0);
    // The tone tile as the kit's ToneIconChip draws it when active.
    const QRectF chip(row.topLeft(), QSizeF(chipSize, chipSize));
    const QColor toneColor = tint(text.tone);
    paintRounded(*painter, chip, chipSize * 0.23, withOpacity(toneColor, 0.22));
    paintSymbol(*painter, chip, systemImage(text.tone), toneColor, std::round(chipSize * 0.46 * 1.2));

    const qreal left = chip.right() + 8;
    const qreal width = row.right() - left;
    const QFontMetricsF titleMetrics(CTTheme::bodyEmphasis());
    const QFont timeFont = CTTheme::caption2Font();
    const QFontMetricsF timeMetrics(timeFont);
    // The small captions take the secondary colour on the selected row's fill, where the tertiary
    // one, thin and antialiased at this size, reads below 4.5:1.
    const QColor captionColour =
        themed(option.state & QStyle::State_Selected ? CTTheme::secondaryText() : CTTheme::tertiaryText());
    const qreal timeWidth = timeMetrics.horizontalAdvance(text.time);
    qreal y = row.top();

    painter->setFont(CTTheme::bodyEmphasis());
    painter->setPen(themed(CTTheme::ink()));
    painter->drawText(
        QPointF(left, y + titleMetrics.ascent()),
        titleMetrics.elidedText(text.toneTitle, Qt::ElideRight, std::max(0.0, width - timeWidth - 6)));
    painter->setFont(timeFont);
    painter->setPen(captionColour);
    // On the title's baseline, as the title and the time share one.
    painter->drawText(QPointF(row.right() - timeWidth, y + titleMetrics.ascent()), text.time);
    y += titleMetrics.lineSpacing() + 2;

    painter->setFont(CTTheme::caption());
    painter->setPen(themed(CTTheme::secondaryText()));
    drawWrapped(*painter, QPointF(left, y), width, text.preview, CTTheme::caption(), 2);
    y += 2 * QFontMetricsF(CTTheme::caption()).lineSpacing() + 2;

    painter->setFont(timeFont);
    painter->setPen(captionColour);
    painter->drawText(QPointF(left, y + timeMetrics.ascent()), text.versionCount);
    painter->restore();
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

}  // namespace tavlen
