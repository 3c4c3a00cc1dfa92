/*
 * Builds a card with one row per tone and turns mouse and key input into a highlighted row or a
 * chosen tone. Hovering and the arrow keys go through moveHighlight, which records the index,
 * flags the rows and has ToneList move the painted highlight. A click, Return or a number key
 * calls onSelect_ directly. Indexes count from 0, while the numbers given to rows and typed by the
 * user count from 1.
 */
#include "ui/panels/TonePickerView.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/PanelCard.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/panels/KeyNumber.h"
#include "ui/panels/ToneRow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tavlen {
namespace {

class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themed(CTTheme::divider())); }
};

QString footerFor(qsizetype count) {
    const QString pick = count == 1 ? QStringLiteral("1 to pick") : QStringLiteral("1-%1 to pick").arg(count);
    return pick + QStringLiteral(" - up/down to move - return select - esc cancel");
}

}  // namespace

// The body must read tones_, since `tones` has been moved from. tones_ is declared before footer_,
// so its size is known when the footer text is made.
TonePickerView::TonePickerView(QList<RewriteTone> tones, std::function<void(RewriteTone)> onSelect,
                               std::function<void()> onCancel, int initialHighlight, QWidget* parent,
                               UiClock& clock)
    : QWidget(parent),
      tones_(std::move(tones)),
      onSelect_(std::move(onSelect)),
      onCancel_(std::move(onCancel)),
      initialHighlight_(initialHighlight),
      card_(new PanelCard(380, 16, 12, nullptr, clock)),
      list_(new ToneList(clock)),
      footer_(new ThemedLabel(footerFor(tones_.size()), CTTheme::caption(), CTTheme::secondaryText())) {
    setObjectName(QStringLiteral("tonePicker"));
    card_->hostIn(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* wand = new SymbolLabel(QStringLiteral("wand.and.stars"), QString(), 16);
    // The symbol is given a resolved colour, so it has to be set again after each theme change;
    // with the wand as context, the connection ends with it.
    const auto tintWand = [wand] { wand->setSymbolColor(themed(CTTheme::accent())); };
    tintWand();
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, wand, tintWand);
    header->addWidget(wand);
    header->addWidget(new ThemedLabel(tr("Choose a tone"), CTTheme::headline(), CTTheme::primaryText()));
    header->addStretch(1);
    card_->column()->addLayout(header);
    card_->column()->addWidget(new Divider);

    for (qsizetype i = 0; i < tones_.size(); ++i) {
        auto* row = new ToneRow(tones_[i], static_cast<int>(i) + 1);
        const RewriteTone tone = tones_[i];
        connect(row, &ToneRow::clicked, this, [this, tone] { onSelect_(tone); });
        connect(row, &ToneRow::hovered, this, [this, i] {
            moveHighlight(static_cast<int>(i), !ThemeAppearance::instance().reduceMotion());
        });
        list_->addRow(row);
        rows_ << row;
    }
    card_->column()->addWidget(list_);
    card_->column()->addWidget(footer_);
    // Gives the list a target from the start; the requested initial row is applied at the first
    // show.
    moveHighlight(0, false);
}

QString TonePickerView::footerText() const {
    return footer_->text();
}

void TonePickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) {
        return;
    }
    shown_ = true;
    // Only the first show gets here, so showing the view again keeps the user's highlight. With 5
    // tones, an initial index of -1 or 5 falls back to row 0.
    const bool inRange = initialHighlight_ >= 0 && initialHighlight_ < tones_.size();
    moveHighlight(inRange ? initialHighlight_ : 0, false);
    card_->appear();
}

void TonePickerView::moveHighlight(int index, bool animated) {
    if (rows_.isEmpty()) {
        return;
    }
    highlighted_ = index;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        rows_[i]->setHighlighted(i == index);
    }
    list_->highlight(rows_[index], animated);
}

bool TonePickerView::handleKey(const QKeyEvent& event) {
    const auto count = static_cast<int>(tones_.size());
    const bool animated = !ThemeAppearance::instance().reduceMotion();
    switch (event.key()) {
        case Qt::Key_Up:
            // Adding count first keeps the remainder from going negative: with 5 tones, up from
            // row 0 gives 4. This relies on the list of tones not being empty.
            moveHighlight((highlighted_ - 1 + count) % count, animated);
            return true;
        case Qt::Key_Down:
            moveHighlight((highlighted_ + 1) % count, animated);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (highlighted_ >= 0 && highlighted_ < count) {
                onSelect_(tones_[highlighted_]);
            }
            return true;
        case Qt::Key_Escape:
            onCancel_();
            return true;
        default:
            break;
    }
    if (event.text().isEmpty()) {
        return false;
    }
    const std::optional<int> number = parseKeyNumber(event.text());
    // With 5 tones, 3 picks tones_[2], while 0 and 7 are left unhandled.
    if (!number || *number < 1 || *number > count) {
        return false;
    }
    onSelect_(tones_[*number - 1]);
    return true;
}

void TonePickerView::keyPressEvent(QKeyEvent* event) {
    // Qt passes a key event that is not accepted on to the parent widget.
    event->setAccepted(handleKey(*event));
}

ToneList::ToneList(UiClock& clock, QWidget* parent) : QWidget(parent), motion_(clock) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
}

void ToneList::addRow(ToneRow* row) {
    static_cast<QVBoxLayout*>(layout())->addWidget(row);
}

void ToneList::highlight(ToneRow* row, bool animated) {
    target_ = row;
    const QRectF to = QRectF(row->geometry());
    // With no earlier rectangle there is nothing to slide from, so the highlight jumps. A slide
    // still running is stopped first, or its next step would overwrite the new position.
    if (!animated || highlightRect_.isNull()) {
        motion_.stop();
        highlightRect_ = to;
        update();
        return;
    }
    // Taken from the current rectangle, so a move during a slide goes on from where the highlight
    // has got to. Halfway between tops of 0 and 40 it stands at 20.
    const QRectF from = highlightRect_;
    motion_.start(CTTheme::pressAnimation, [this, from, to](double t) {
        highlightRect_ = QRectF(from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t,
                                from.width() + (to.width() - from.width()) * t,
                                from.height() + (to.height() - from.height()) * t);
        update();
    });
}

void ToneList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (target_) {
        // A running slide still aims at the row's old place, so it is dropped and the highlight
        // snaps. Qt has the layout handle the resize before this handler, so the row's geometry is
        // already new.
        motion_.stop();
        highlightRect_ = QRectF(target_->geometry());
    }
}

void ToneList::paintEvent(QPaintEvent*) {
    if (!target_ || highlightRect_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    // A parent paints before its children, so the highlight lies behind the rows. It takes the
    // target's tint from the first step of a slide.
    paintRounded(painter, highlightRect_, 8, withOpacity(tint(target_->tone()), 0.14));
}

}  // namespace tavlen
