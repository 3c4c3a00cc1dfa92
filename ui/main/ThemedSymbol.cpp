/*
 * Colours a symbol label for the current appearance and again after each change; with the label as
 * context, its destruction ends the connection.
 */
#include "ui/main/ThemedSymbol.h"

namespace tavlen {

SymbolLabel* themedSymbol(const QString& symbol, qreal size, const ThemeColor& color) {
    auto* label = new SymbolLabel(symbol, QString(), size);
    label->setSymbolColor(color.resolve());
    QObject::connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, label,
                     [label, color] { label->setSymbolColor(color.resolve()); });
    return label;
}

}  // namespace tavlen
