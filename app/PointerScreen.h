#pragma once

#include <QRect>

#include <optional>

namespace tavlen {

// The free area (without panels and docks) of the screen under the pointer, or of the primary
// screen when the pointer is on none; none when the desktop has no screen at all. Floating panels
// open there, on the screen the user is working on.
std::optional<QRect> availableAreaUnderPointer();

}  // namespace tavlen
