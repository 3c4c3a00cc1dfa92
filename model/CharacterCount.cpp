/*
 * Counts grapheme clusters with Qt's boundary finder, over a whole text or, for a growing one,
 * from the start of its last cluster onward.
 */
#include "model/CharacterCount.h"

#include <QTextBoundaryFinder>

namespace tavlen {

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

void GrowingCharacterCount::grow(QStringView text) {
    const QStringView rest = text.sliced(lastStart_);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest.data(), rest.size());
    qsizetype clusters = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        ++clusters;
        // The boundary at the very end starts no cluster. After "ab" start is 1, so growing to
        // "abc" counts only "bc" on top of the 1 before it.
        if (end < rest.size()) {
            start = end;
        }
    }
    count_ = countBeforeLast_ + clusters;
    if (clusters > 0) {
        countBeforeLast_ += clusters - 1;
        lastStart_ += start;
    }
}

}  // namespace tavlen
