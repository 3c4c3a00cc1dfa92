#include "stores/FoldedText.h"

#include <algorithm>

namespace tavlen {

namespace {

// Each code point on its own, to its simple case folding.
QString caseFolded(QStringView text) {
    QString folded(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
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
    folded.truncate(out - reinterpret_cast<const char16_t*>(folded.constData()));
    return folded;
}

}  // namespace

QString foldedText(QStringView text) {
    // Latin-1 holds no combining marks, and each of its characters is composed and folds to a
    // composed one: there, folding alone gives the normal form. Most texts are such.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; })) {
        return caseFolded(text);
    }
    // Decomposed first, so that case folds the letter under an accent however it was stored, then
    // composed again; canonically equivalent texts fold alike.
    return caseFolded(text.toString().normalized(QString::NormalizationForm_D))
        .normalized(QString::NormalizationForm_C);
}

}  // namespace tavlen
