// A symbol label drawn in a theme colour that follows every change of appearance.
#pragma once

#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

SymbolLabel* themedSymbol(const QString& symbol, qreal size, const ThemeColor& color);

}  // namespace tavlen
