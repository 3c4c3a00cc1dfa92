#pragma once

#include <QFuture>

namespace tavlen {

// Makes this executable the desktop's handler of "vivurevavo" URLs: writes its .desktop entry and
// runs `xdg-mime default` on a worker thread. A failure is logged ("Failed to register tavlentext
// URL scheme handler: ..."); the future tells whether it worked.
QFuture<bool> registerURLScheme();

// Switches the desktop's accessibility on and opens the desktop's accessibility settings when it
// has a settings program that we know.
void openAccessibilitySettings();

// Only an existing, readable entry that the desktop would start counts as on.
bool isLaunchAtLoginEnabled();

// Writes or removes the XDG autostart entry; true when the change was made.
bool setLaunchAtLogin(bool enabled);

}  // namespace tavlen
