// The application palette drawn from the theme tokens, so that what Qt draws itself (the menu bar
// and menus, message boxes and dialogs, text fields, tooltips) follows the appearance the pages
// are painted in rather than the desktop's own colour scheme.
#pragma once

#include "ui/kit/CTTheme.h"

#include <QPalette>

class QObject;

namespace tavlen {

// The palette of the tokens in `appearance`.
QPalette themePalette(Appearance appearance);

// Installs the palette of the current appearance now and after every change of appearance, for as
// long as `context` lives.
void followThemeInApplicationPalette(QObject& context);

}  // namespace tavlen
