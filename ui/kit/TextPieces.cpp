#include "ui/kit/TextPieces.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tavlen {

TextPieces::TextPieces(QString text, qsizetype limit) : text_(std::move(text)), limit_(limit) {
    cutFrom(0);
}

void TextPieces::cutFrom(qsizetype start) {
    while (true) {
        const qsizetype lineFeed = text_.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = lineFeed < 0 ? text_.size() : lineFeed;
        const bool crlf = end > start && text_.at(end - 1) == QLatin1Char('\r');
        cut(start, crlf ? end - 1 : end);
        if (lineFeed < 0) {
            return;
        }
        start = lineFeed + 1;
    }
}

// One paragraph, [start, end) of the text, as pieces of at most `limit_` characters.
void TextPieces::cut(qsizetype start, qsizetype end) {
    while (true) {
        qsizetype pieceEnd = end;
        if (end - start > limit_) {
            // After the last space in the second half of the allowance, else between characters.
            const qsizetype secondHalf = start + limit_ / 2;
            const qsizetype space =
                QStringView(text_).mid(secondHalf, start + limit_ - secondHalf).lastIndexOf(u' ');
            if (space >= 0) {
                pieceEnd = secondHalf + space + 1;
            } else {
                // Only the window around the cut is searched: the text may be very long.
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text_.constData() + start,
                                              limit_ + 1);
                graphemes.setPosition(limit_);
                const qsizetype boundary = graphemes.isAtBoundary() ? limit_ : graphemes.toPreviousBoundary();
                pieceEnd =
                    start + (boundary > 0 ? boundary : limit_);  // a cluster longer than the limit is cut
            }
        }
        joinedStarts_.append(joinedStarts_.isEmpty() ? 0 : joinedStarts_.last() + pieces_.last().size() + 1);
        textStarts_.append(start);
        pieces_.append(text_.mid(start, pieceEnd - start));
        if (pieceEnd >= end) {
            return;
        }
        start = pieceEnd;
    }
}

// Every piece but the last ends where a line break or a cut ends it, which what follows cannot
// move: only the last one is cut again.
TextPieces::Change TextPieces::append(QStringView more) {
    const qsizetype start = textStarts_.takeLast();
    const qsizetype from = joinedStarts_.takeLast();
    const QString before = pieces_.takeLast();
    const qsizetype kept = pieces_.size();
    text_ += more;
    cutFrom(start);
    const QString after = pieces_.sliced(kept).join(QLatin1Char('\n'));
    const auto differs = std::mismatch(before.cbegin(), before.cend(), after.cbegin(), after.cend());
    const qsizetype same = differs.first - before.cbegin();
    return {from + same, after.sliced(same)};
}

qsizetype TextPieces::textPosition(qsizetype joinedPosition) const {
    const auto next = std::upper_bound(joinedStarts_.cbegin(), joinedStarts_.cend(), joinedPosition);
    const auto piece = std::max<qsizetype>(0, next - joinedStarts_.cbegin() - 1);
    const qsizetype offset =
        std::clamp<qsizetype>(joinedPosition - joinedStarts_[piece], 0, pieces_[piece].size());
    return textStarts_[piece] + offset;
}

QString TextPieces::textBetween(qsizetype from, qsizetype to) const {
    const qsizetype start = textPosition(std::min(from, to));
    return text_.mid(start, textPosition(std::max(from, to)) - start);
}

}  // namespace tavlen
