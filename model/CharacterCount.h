// Counts user-perceived characters (grapheme clusters), so an emoji made of several code points
// counts once: the preview's captions and the size buckets of the rewrite events both count this way.
#pragma once

#include <QString>

namespace tavlen {

qsizetype characterCount(const QString& text);

}  // namespace tavlen
