// A text cut into the paragraphs a lazily laid-out view shows: at its line breaks, and a paragraph
// longer than the limit also after a space (or, inside a word that long, between two characters),
// so that laying out any one piece costs little, however long the text. Positions in the pieces
// joined by one separator each (the view's document) map back to the text, so what the user
// copies is the text itself, without the cuts. A text that grows at its end is cut again only from
// its last piece on, so an addition costs what it adds, not what the text already holds.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tavlen {

class TextPieces {
public:
    static constexpr qsizetype defaultLimit = 4000;

    explicit TextPieces(QString text = {}, qsizetype limit = defaultLimit);

    const QString& text() const { return text_; }
    const QStringList& pieces() const { return pieces_; }
    // The text between two positions of the joined pieces.
    QString textBetween(qsizetype from, qsizetype to) const;

    // What an addition changed in the joined pieces: from `from` on, they now read `replacement`.
    struct Change {
        qsizetype from = 0;
        QString replacement;
    };
    // Adds `more` at the end of the text.
    Change append(QStringView more);

private:
    qsizetype textPosition(qsizetype joinedPosition) const;
    // The pieces of the text from `start`, a piece's start, to its end.
    void cutFrom(qsizetype start);
    void cut(qsizetype start, qsizetype end);

    QString text_;
    qsizetype limit_;
    QStringList pieces_;
    QList<qsizetype> textStarts_;
    QList<qsizetype> joinedStarts_;
};

}  // namespace tavlen
