// Text folded the way a case-insensitive QString search folds it: each code point on its own, to
// its simple case folding. A plain substring search over folded texts finds exactly what a
// case-insensitive search over the originals finds, without folding every character per query.
#pragma once

#include <QString>
#include <QStringView>

namespace tavlen {

QString foldedText(QStringView text);

}  // namespace tavlen
