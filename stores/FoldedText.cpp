#include "stores/FoldedText.h"

#include <algorithm>

namespace tavlen {

namespace {

// Below U+0300 every character is composed, folds to a composed one and combines with nothing
// before it: the combining marks, and every other second half of a composition, lie above. There,
// folding alone gives the normal form, but for "İ", whose fold keeps its dot as a combining mark.
bool characterFoldsInPlace(QChar character) {
    return character.unicode() < 0x300 && character.unicode() != 0x130;
}

// Appends each code point of `text` on its own, folded to its simple case folding: as many code
// units as `text` has.
void appendCaseFolded(QString& folded, QStringView text) {
    const qsizetype start = folded.size();
    folded.resize(start + text.size());
    char16_t* out = reinterpret_cast<char16_t*>(folded.data()) + start;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        if (unit < 0x80) {
            *out++ = unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
        } else if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            const char32_t pair = QChar::surrogateToUcs4(unit, text[at + 1].unicode());
            for (const char16_t foldedUnit : QChar::fromUcs4(QChar::toCaseFolded(pair))) {
                *out++ = foldedUnit;
            }
            ++at;
        } else {
            // As the case-insensitive search does, a character of the basic plane folds within it.
            *out++ = static_cast<char16_t>(QChar::toCaseFolded(char32_t{unit}));
        }
    }
}

}  // namespace

bool foldsInPlace(QStringView text) {
    // Most texts are Latin-1, which Qt tells with vector instructions: the search asks this of
    // every text it reads before the texts' folds are ready.
    return QtPrivate::isLatin1(text) || std::all_of(text.begin(), text.end(), characterFoldsInPlace);
}

QString foldedText(QStringView text) {
    QString folded;
    folded.reserve(text.size());
    if (QtPrivate::isLatin1(text)) {
        // Most texts: one pass.
        appendCaseFolded(folded, text);
        return folded;
    }
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype quickEnd =
            std::find_if_not(text.begin() + at, text.end(), characterFoldsInPlace) - text.begin();
        if (quickEnd == text.size()) {
            appendCaseFolded(folded, text.sliced(at));
            break;
        }
        // What follows needs the normal forms, with the character before it, which its marks may
        // belong to: decomposed, so that case folds the letter under an accent however it was
        // stored, then composed again. Normalising only these pieces leaves the rest as it was.
        const qsizetype pieceStart = std::max(at, quickEnd - 1);
        appendCaseFolded(folded, text.sliced(at, pieceStart - at));
        const qsizetype pieceEnd =
            std::find_if(text.begin() + quickEnd, text.end(), characterFoldsInPlace) - text.begin();
        QString piece;
        appendCaseFolded(piece, text.sliced(pieceStart, pieceEnd - pieceStart)
                                    .toString()
                                    .normalized(QString::NormalizationForm_D));
        folded += piece.normalized(QString::NormalizationForm_C);
        at = pieceEnd;
    }
    return folded;
}

}  // namespace tavlen
