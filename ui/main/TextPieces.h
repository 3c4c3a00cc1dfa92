// A text cut into the paragraphs a lazily laid-out view shows: at its line breaks, and a paragraph
// longer than the limit also after a space (or, inside a word that long, between two characters),
// so that laying out any one piece costs little, however long the text. Positions in the pieces
// joined by one separator each (the view's document) map back to the text, so what the user
// copies is the text itself, without the cuts.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tavlen {

class TextPieces {
public:
    static constexpr qsizetype defaultLimit = 4000;

    explicit TextPieces(QString text, qsizetype limit = defaultLimit);

    const QString& text() const { return text_; }
    const QStringList& pieces() const { return pieces_; }
    // The text between two positions of the joined pieces.
    QString textBetween(qsizetype from, qsizetype to) const;

private:
    qsizetype textPosition(qsizetype joinedPosition) const;
    void cut(qsizetype start, qsizetype end, qsizetype limit);

    QString text_;
    QStringList pieces_;
    QList<qsizetype> textStarts_;
    QList<qsizetype> joinedStarts_;
};

}  // namespace tavlen
