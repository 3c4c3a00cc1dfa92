// Text folded for the history search's comparison, which ignores case and tells apart only texts
// that read differently: both sides are put in one Unicode normal form (composed, NFC), so that
// "é" typed as one character finds the "e" and combining accent another program stored, and the
// other way round. Case is folded code point by code point, to the simple case folding QString's
// case-insensitive search uses; accents are kept ("e" does not find "é"). A plain substring
// search over folded texts is then the whole comparison, without folding every character per
// query.
#pragma once

#include <QString>
#include <QStringView>

namespace tavlen {

QString foldedText(QStringView text);

// Whether the fold of `text` is its case folding alone, so that QString's case-insensitive search
// over the text finds what a search over its fold finds, without folding it first.
bool foldsInPlace(QStringView text);

}  // namespace tavlen
