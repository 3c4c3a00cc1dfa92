// The program's icons: its colour icon, bundled so that a copy that is not installed shows it too,
// and the tray's.
#pragma once

#include <QIcon>

namespace tavlen {

// The name of the single-colour tray icon that the package installs in the icon theme.
inline constexpr auto symbolicIconName = "tavlen-text-symbolic";

// For every window of the program.
QIcon programIcon();

// For the tray: by name the installed symbolic icon, which panels that support it draw in their
// own colour (no name when it is not installed, as in a build tree); as pixels, for panels that
// draw what they are given, the colour icon, which reads on light and dark panels alike.
QIcon trayItemIcon();

}  // namespace tavlen
