/*
 * Checks the characters by hand before converting, because toInt alone would also accept
 * surrounding spaces.
 */
#include "ui/panels/KeyNumber.h"

namespace tavlen {

std::optional<int> parseKeyNumber(const QString& characters) {
    const qsizetype digitsFrom =
        characters.startsWith(QLatin1Char('+')) || characters.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Empty text (0 == 0) and a lone sign (1 == 1) have no digits and end here.
    if (characters.size() == digitsFrom) {
        return std::nullopt;
    }
    for (qsizetype i = digitsFrom; i < characters.size(); ++i) {
        const QChar c = characters[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const int value = characters.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace tavlen
