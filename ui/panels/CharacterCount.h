// Counts user-perceived characters (grapheme clusters), so an emoji made of several code points
// counts once, as the preview's captions show them.
#pragma once

#include <QString>

namespace tavlen {

qsizetype characterCount(const QString& text);

}  // namespace tavlen
