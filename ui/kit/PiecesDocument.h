// What the plain text views that show a TextPieces share: their document, one paragraph a piece;
// the height of its first lines, found without laying out the rest; and copying that gives the
// text itself.
#pragma once

class QFont;
class QMimeData;
class QObject;
class QTextCursor;
class QTextDocument;

namespace tavlen {

class TextPieces;

// A document for a QPlainTextEdit, filled before the view shows it: filling it in place would
// announce the whole text to assistive technology as typed in. Words wider than the view wrap
// between characters.
QTextDocument* piecesDocument(const TextPieces& pieces, const QFont& font, QObject* parent);

// The height of the document's lines at `width`, laid out as its plain text layout lays them
// out, but only until the height passes `limit`.
double firstLinesHeight(const QTextDocument& document, double width, double limit);

// The text of a selection made in the document of `pieces`.
QMimeData* mimeDataOf(const TextPieces& pieces, const QTextCursor& selection);

}  // namespace tavlen
