// What the first window needs from Qt and the system that another thread can load as well as
// the UI thread: loaded on the thread pool while the UI thread builds the container and the
// window, it is there when the window asks for it.
#pragma once

namespace tavlen {

// Returns at once. Loads Qt's image-format plugins, every one of which the style's first picture
// (the arrow of the menu bar's overflow button) makes Qt load to ask whether it reads it, and the
// font database, which the first text measured fills from fontconfig. Connects to the session
// bus, which the container's first user would otherwise wait for: Qt makes the connection on its
// own thread and the asking thread waits for the bus's first answer.
void preloadForFirstWindow();

}  // namespace tavlen
