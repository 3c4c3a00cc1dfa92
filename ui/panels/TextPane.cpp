#include "ui/panels/TextPane.h"

#include "ui/kit/PiecesDocument.h"
#include "ui/kit/ThemedScrollBars.h"

#include <QScrollBar>
#include <QTextCursor>

#include <cmath>

namespace tavlen {

TextPane::TextPane(const QFont& font, const ThemeColor& color, int minimumHeight, int maximumHeight,
                   QWidget* parent)
    : QPlainTextEdit(parent), color_(color), minimumHeight_(minimumHeight), maximumHeight_(maximumHeight) {
    setFont(font);
    setDocument(piecesDocument(pieces_, font, this));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    followThemeInScrollBars(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    recolour();
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, &TextPane::recolour);
    updateHeight();
}

void TextPane::setText(const QString& text) {
    pieces_ = TextPieces(text);
    // A new document: the old one goes with its layout and selection.
    setDocument(piecesDocument(pieces_, font(), this));
    verticalScrollBar()->setValue(0);
    measured_.reset();
    updateHeight();
}

void TextPane::appendText(QStringView more) {
    if (more.isEmpty()) {
        return;
    }
    const TextPieces::Change change = pieces_.append(more);
    QTextCursor cursor(document());
    // Inside an edit block the cursor does not work out where on its line it stands, which would
    // shape the whole last paragraph a second time.
    cursor.beginEditBlock();
    cursor.setPosition(static_cast<int>(change.from));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(change.replacement);
    cursor.endEditBlock();
    // More text never makes a pane shorter, so a pane as tall as it gets need not measure again.
    if (measured_ && measured_->second <= maximumHeight_) {
        measured_.reset();
    }
    updateHeight();
}

void TextPane::recolour() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color_.resolve());
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
}

int TextPane::contentHeight() const {
    // Measured at the width the pane has now: one that is not shown yet gets no resize events.
    const QScrollBar* bar = verticalScrollBar();
    const QMargins margins = viewportMargins();
    const int available = width() - 2 * frameWidth() - margins.left() - margins.right() -
                          (bar->isVisibleTo(this) ? bar->sizeHint().width() : 0);
    if (!measured_ || measured_->first != available) {
        const double lines = firstLinesHeight(*document(), std::max(1, available), maximumHeight_);
        // The plain text view scrolls unless a pixel more than the text is in view.
        measured_ = {available, static_cast<int>(std::ceil(lines)) + 1};
    }
    return measured_->second;
}

int TextPane::shownHeight() const {
    return minimumHeight_ == maximumHeight_ ? minimumHeight_
                                            : std::clamp(contentHeight(), minimumHeight_, maximumHeight_);
}

QSize TextPane::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), shownHeight()};
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateHeight();
}

QMimeData* TextPane::createMimeDataFromSelection() const {
    return mimeDataOf(pieces_, textCursor());
}

void TextPane::updateHeight() {
    const int height = shownHeight();
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
}

}  // namespace tavlen
