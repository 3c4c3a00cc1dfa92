/*
 * Builds the document of a TextPieces, measures the height of its first lines and turns a
 * selection back into text. The newline that joins the pieces starts a new block, and selection
 * positions go to textBetween() as document positions, unconverted.
 */
#include "ui/kit/PiecesDocument.h"

#include "ui/kit/TextPieces.h"

#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace tavlen {

QTextDocument* piecesDocument(const TextPieces& pieces, const QFont& font, QObject* parent) {
    auto* document = new QTextDocument(parent);
    document->setUndoRedoEnabled(false);
    // QPlainTextEdit accepts only documents whose layout is a QPlainTextDocumentLayout.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setPlainText(pieces.pieces().join(QLatin1Char('\n')));
    return document;
}

double firstLinesHeight(const QTextDocument& document, double width, double limit) {
    const QTextOption option = document.defaultTextOption();
    double height = 0;
    // The limit is tested after a line is added, so a result above it means that the text is
    // taller. With lines of 20 and a limit of 50, the sum stops at 60.
    for (QTextBlock block = document.begin(); block.isValid() && height <= limit; block = block.next()) {
        QTextLayout layout(block.text(), document.defaultFont());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid() && height <= limit;
             line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
    }
    return height;
}

QMimeData* mimeDataOf(const TextPieces& pieces, const QTextCursor& selection) {
    auto* data = new QMimeData;
    data->setText(pieces.textBetween(selection.selectionStart(), selection.selectionEnd()));
    return data;
}

}  // namespace tavlen
