// Reads the characters a key press produced as a number, for the digit shortcuts of the panels:
// an optional leading "+" or "-" and one or more decimal digits, nothing else, no overflow.
#pragma once

#include <QString>

#include <optional>

namespace tavlen {

std::optional<int> parseKeyNumber(const QString& characters);

}  // namespace tavlen
