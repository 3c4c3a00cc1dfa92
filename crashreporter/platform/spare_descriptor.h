#pragma once

// One descriptor held in reserve, so that crash-time code can still read /proc when the process
// has used up its descriptor table: a read releases it just before its open, which then takes
// the freed slot, and holds it again after (platform/proc_file.h). Another thread may take the
// slot meanwhile; later reads then fail, which costs only waiting time (thread_stop_wait.h).

/// Holds a spare descriptor unless one is held already; false when none can be opened.
/// Async-signal-safe.
bool klcrash_spare_descriptor_reserve();

/// Closes the spare descriptor, when one is held and its number still names it; a number the
/// program took again is only forgotten. Async-signal-safe.
void klcrash_spare_descriptor_release();
