/*
 * Caches contents and parsed JSON per key under one lock, with a generation counter that settles
 * races between file reads and writes. On a miss the caller reads the file after the lookup has
 * released the lock, then hands the generation back; replace and forget advance it, so a late
 * result is dropped.
 */
#include "DideDor/core/storage_memo.h"

#include "DideDor/core/event_property_source_changes.h"

namespace didedor {

bool StorageMemo::keeps(StorageKey key) {
    return key == StorageKey::registerProperties || key == StorageKey::groups;
}

StorageMemo::Lookup StorageMemo::lookup(StorageKey key) {
    std::lock_guard guard(lock_);
    const Entry& entry = entries_[key];
    return {entry.contents, entry.generation};
}

StorageMemo::ParsedLookup StorageMemo::lookupParsed(StorageKey key) {
    std::lock_guard guard(lock_);
    const Entry& entry = entries_[key];
    return {entry.parsed, entry.generation};
}

void StorageMemo::remember(StorageKey key, uint64_t generation, std::optional<std::string> contents) {
    std::lock_guard guard(lock_);
    Entry& entry = entries_[key];
    // A write or deletion that finished while the file was read knows better.
    if (entry.generation == generation && !entry.contents) {
        entry.contents = std::move(contents);
    }
}

void StorageMemo::rememberParsed(StorageKey key, uint64_t generation,
                                 std::shared_ptr<const nlohmann::json> parsed) {
    std::lock_guard guard(lock_);
    Entry& entry = entries_[key];
    // If the lookup gave generation 3 and a replace has since made it 4, this parse is of old
    // contents and is discarded.
    if (entry.generation == generation && !entry.parsed) {
        entry.parsed = std::move(parsed);
    }
}

void StorageMemo::replace(StorageKey key, std::optional<std::string> contents) {
    std::lock_guard guard(lock_);
    Entry& entry = entries_[key];
    ++entry.generation;
    // An empty argument still fills the outer optional, so the key counts as known absent; forget
    // clears the outer one, meaning unknown.
    entry.contents = std::move(contents);
    entry.parsed.reset();
    noteEventPropertySourceChange();
}

void StorageMemo::forget(StorageKey key) {
    std::lock_guard guard(lock_);
    Entry& entry = entries_[key];
    ++entry.generation;
    entry.contents.reset();
    entry.parsed.reset();
    noteEventPropertySourceChange();
}

}  // namespace didedor
