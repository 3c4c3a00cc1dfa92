// Counts user-perceived characters (grapheme clusters), so an emoji made of several code points
// counts once: the preview's captions and the size buckets of the rewrite events both count this way.
#pragma once

#include <QString>

namespace tavlen {

qsizetype characterCount(const QString& text);

// The count of a text that grows at its end, kept by counting only what each addition brings. An
// addition can only join the last character counted (a combining mark, the second half of a
// flag), so the count resumes where that character starts.
class GrowingCharacterCount {
public:
    // Counts `text`: the text counted last with more at its end (the first time, any text).
    void grow(QStringView text);
    qsizetype count() const { return count_; }

private:
    qsizetype count_ = 0;
    // Where the last character counted starts, and the count of those before it.
    qsizetype lastStart_ = 0;
    qsizetype countBeforeLast_ = 0;
};

}  // namespace tavlen
