#pragma once

// One descriptor held in reserve, so that a report can still be written when the process has
// used up its descriptor table: crash-time code releases it just before it opens the report,
// whose open then takes the freed slot.

/// Holds a spare descriptor unless one is held already; false when none can be opened.
/// Async-signal-safe.
bool klcrash_spare_descriptor_reserve();

/// Closes the spare descriptor, when one is held. Async-signal-safe.
void klcrash_spare_descriptor_release();
