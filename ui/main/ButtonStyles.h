// The button styles the main window's screens use, all with the accent tint.
#pragma once

#include "ui/kit/CTButton.h"

namespace tavlen::ButtonStyles {

inline const CTButtonStyle primary{CTButtonStyle::Variant::primary, std::nullopt, CTButtonStyle::Role::none};
inline const CTButtonStyle secondary{CTButtonStyle::Variant::secondary, std::nullopt,
                                     CTButtonStyle::Role::none};
inline const CTButtonStyle subtle{CTButtonStyle::Variant::subtle, std::nullopt, CTButtonStyle::Role::none};
inline const CTButtonStyle destructive{CTButtonStyle::Variant::secondary, std::nullopt,
                                       CTButtonStyle::Role::destructive};

}  // namespace tavlen::ButtonStyles
