// A count, for the whole process, of the changes to what the shared part of every event's
// properties is read from: the stored super properties and groups, the identity, person
// processing, the flags, the screen and the network. A source counts its change after making it,
// so a capture that finds the count where it was when the sources were last read knows they still
// hold what was read then, without asking each of them under its lock. A change counted that was
// none costs the next capture only a fresh read; a change not counted would leave events with a
// stale value, so every writer of those sources counts.
#pragma once

#include <cstdint>

namespace didedor {

void noteEventPropertySourceChange();
// Read before the sources themselves.
uint64_t eventPropertySourceChanges();

}  // namespace didedor
