// The few text styles of the main window that the theme has no token for, built on its body font
// so they share its family and rendering.
#pragma once

#include <QFont>

#include "ui/kit/CTTheme.h"

namespace tavlen::MainFonts {

inline QFont sized(int pixelSize, QFont::Weight weight) {
    QFont font = CTTheme::bodyFont(weight);
    font.setPixelSize(pixelSize);
    return font;
}

// Page and card headlines ("Your writing, at a glance", plan names, metric values).
inline QFont title2() {
    return sized(17, QFont::DemiBold);
}

}  // namespace tavlen::MainFonts
