#pragma once

// Whether a panel shows tray items now: one that shows them over D-Bus (a StatusNotifierWatcher
// with a host registered) or one that embeds them as X windows (an owner of the X system tray
// selection of the first screen). Asked anew each call, with a round trip to the session bus and
// one to the X server, both local and short.
//
// Qt settles for good how tray icons reach a panel the first time it is asked, by the panels that
// run then; asking here instead leaves that until a panel runs.
bool trayHostRuns();
