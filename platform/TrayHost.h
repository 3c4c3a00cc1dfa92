#pragma once

// Whether a panel shows tray items now: one that shows them over D-Bus (a StatusNotifierWatcher
// with a host registered) or one that embeds them as X windows (an owner of the X system tray
// selection of the first screen). Asked anew each call, with round trips to the session bus, each
// bounded by a short time-out, and to the X server, both local.
//
// The program asks on a worker thread, which the application's end waits for: so no answer is
// awaited long, and the X server (DISPLAY's, as for the panels' pointer monitor) is asked over a
// connection of the call's own, never Qt's, which goes with the application at quit.
//
// Qt settles for good how tray icons reach a panel the first time it is asked, by the panels that
// run then; asking here instead leaves that until a panel runs.
bool trayHostRuns();
