#include "DideDor/core/event_property_source_changes.h"

#include <atomic>

namespace didedor {
namespace {

// Sequentially consistent on both sides: a count read after a change returned covers it.
std::atomic<uint64_t> changes{0};

}  // namespace

void noteEventPropertySourceChange() {
    changes.fetch_add(1);
}

uint64_t eventPropertySourceChanges() {
    return changes.load();
}

}  // namespace didedor
