#pragma once

#include <QFuture>

namespace tavlen {

// Makes this executable the desktop's handler of "vivurevavo" URLs: writes its .desktop entry and
// runs `xdg-mime default` on a worker thread. A failure is logged ("Failed to register tavlentext
// URL scheme handler: ..."); the future tells whether it worked.
QFuture<bool> registerURLScheme();

// For a copy that hands its arguments to a running copy and ends. The running copy may be another
// one (a build tree's, tried before the package was installed): an installed copy still makes
// itself the handler, so that links start it and it hands them over in turn. Blocking.
void takeURLSchemeIfInstalled();

// Switches the desktop's accessibility on and opens the desktop's accessibility settings when it
// has a settings program that we know.
void openAccessibilitySettings();

// Only an existing, readable entry that the desktop would start counts as on.
bool isLaunchAtLoginEnabled();

// Writes or removes the XDG autostart entry; true when the change was made.
bool setLaunchAtLogin(bool enabled);

}  // namespace tavlen
