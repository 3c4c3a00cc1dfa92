#pragma once

#include <QByteArray>

// True when a debugger (or any tracer) is attached to this process, read from the TracerPid line
// of a /proc/<pid>/status text. A missing or unreadable file counts as not being debugged.
bool isBeingDebugged();
bool statusShowsTracer(const QByteArray& procStatus);
