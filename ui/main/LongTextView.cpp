/*
 * Presents a fixed text in a read-only plain text view whose height follows its content up to a
 * limit. The constructor builds the document from pieces_, and copying goes back to pieces_ as
 * well. Layouts ask heightForWidth, which measures the first lines and remembers its last answer.
 */
#include "ui/main/LongTextView.h"

#include <cmath>

#include "ui/kit/CTTheme.h"
#include "ui/kit/FocusRingFrame.h"
#include "ui/kit/PiecesDocument.h"
#include "ui/kit/ThemedScrollBars.h"

namespace tavlen {

LongTextView::LongTextView(QString text, const ThemeColor& color, QWidget* parent)
    : QPlainTextEdit(parent), pieces_(std::move(text)), color_(color) {
    setObjectName(QStringLiteral("longTextView"));
    setDocument(piecesDocument(pieces_, CTTheme::body(), this));
    setFont(CTTheme::body());
    setReadOnly(true);
    // setReadOnly chooses interaction flags of its own, so these must be set after it.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(padding, padding, padding, padding);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    followThemeInScrollBars(*this);
    new FocusRingFrame(*this, 10);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refreshPalette();
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, &LongTextView::refreshPalette);
}

void LongTextView::refreshPalette() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color_.resolve());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, withOpacity(themed(CTTheme::accent()), 0.3));
    palette.setColor(QPalette::HighlightedText, themed(CTTheme::ink()));
    setPalette(palette);
}

// As tall as the text's lines, laid out only until they pass `tallest`.
int LongTextView::heightForWidth(int width) const {
    // One remembered width is enough for repeated layout passes. It stays valid because text and
    // font are not changed after construction; code that changes either must reset it.
    if (measured_.first == width) {
        return measured_.second;
    }
    const double height = firstLinesHeight(*document(), std::max(1, width - 2 * padding), tallest);
    // The plain text view scrolls unless a pixel more than the text is in view.
    const int result =
        height > tallest ? tallest + 2 * padding : static_cast<int>(std::ceil(height)) + 1 + 2 * padding;
    measured_ = {width, result};
    return result;
}

QSize LongTextView::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), heightForWidth(width())};
}

QSize LongTextView::minimumSizeHint() const {
    return {2 * padding + 1, 2 * padding};
}

QMimeData* LongTextView::createMimeDataFromSelection() const {
    return mimeDataOf(pieces_, textCursor());
}

}  // namespace tavlen
