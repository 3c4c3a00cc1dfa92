#include "ui/main/LongTextView.h"

#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "ui/kit/CTTheme.h"
#include "ui/kit/FocusRingFrame.h"
#include "ui/main/ThemedPage.h"

namespace tavlen {

namespace {

// The document is filled before the view shows it: filling it in place would announce the whole
// text to assistive technology as typed in.
QTextDocument* documentOf(const TextPieces& pieces, const QFont& font, QObject* parent) {
    auto* document = new QTextDocument(parent);
    document->setUndoRedoEnabled(false);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setPlainText(pieces.pieces().join(QLatin1Char('\n')));
    return document;
}

}  // namespace

LongTextView::LongTextView(QString text, const ThemeColor& color, QWidget* parent)
    : QPlainTextEdit(parent), pieces_(std::move(text)), color_(color) {
    setObjectName(QStringLiteral("longTextView"));
    setDocument(documentOf(pieces_, CTTheme::body(), this));
    setFont(CTTheme::body());
    setReadOnly(true);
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

// Lays the pieces out as the document's layout will, but only until the height passes `tallest`.
int LongTextView::heightForWidth(int width) const {
    if (measured_.first == width) {
        return measured_.second;
    }
    const qreal lineWidth = std::max(1, width - 2 * padding);
    const QTextOption option = document()->defaultTextOption();
    qreal height = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && height <= tallest; block = block.next()) {
        QTextLayout layout(block.text(), document()->defaultFont());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid() && height <= tallest;
             line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            height += line.height();
        }
        layout.endLayout();
    }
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
    const QTextCursor selection = textCursor();
    auto* data = new QMimeData;
    data->setText(pieces_.textBetween(selection.selectionStart(), selection.selectionEnd()));
    return data;
}

}  // namespace tavlen
