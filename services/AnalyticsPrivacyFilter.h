// The privacy filter every analytics event passes just before the SDK queues it, the SDK's own
// events included. Only the program's twelve product events (and "$identify") get through, and
// the rewrite events keep only their five known properties besides the SDK's "$" ones, so no
// text, address or other user content can reach the service even if a caller slipped it in.
// It keeps no state, so the SDK may run it on any of its threads.
#pragma once

#include <optional>

#include "DideDor/transport/event.h"

namespace tavlen {

// The event, its properties trimmed when it is a rewrite event, or nothing to drop it.
std::optional<didedor::DideDorEvent> privacyFiltered(didedor::DideDorEvent event);

}  // namespace tavlen
