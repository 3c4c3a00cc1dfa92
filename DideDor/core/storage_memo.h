// The in-memory copy of the key files that every event reads (the super properties and the
// groups), as read and as parsed, so that a capture neither opens a file nor parses one once they
// were read. It knows only what passes
// through the DideDorStorage that owns it: a file changed by another process, or by a second
// storage object on the same folder, is not seen until the next set-up.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "DideDor/core/storage_key.h"

namespace didedor {

class StorageMemo {
public:
    // Whether the key's contents are kept here at all.
    static bool keeps(StorageKey key);

    struct Lookup {
        // The remembered contents (nothing inside for a key known to be absent), if any.
        std::optional<std::optional<std::string>> contents;
        // Hand back to remember() after reading the file.
        uint64_t generation = 0;
    };
    Lookup lookup(StorageKey key);
    struct ParsedLookup {
        // The contents parsed, if they were (null inside for contents that hold no value).
        std::optional<std::shared_ptr<const nlohmann::json>> parsed;
        // Hand back to rememberParsed() after reading the file.
        uint64_t generation = 0;
    };
    ParsedLookup lookupParsed(StorageKey key);
    // Keeps what was read from the file, unless the key was written or deleted since lookup().
    void remember(StorageKey key, uint64_t generation, std::optional<std::string> contents);
    // Keeps the parsed contents on the same terms.
    void rememberParsed(StorageKey key, uint64_t generation, std::shared_ptr<const nlohmann::json> parsed);
    // The key's file now holds `contents` (nothing: was deleted).
    void replace(StorageKey key, std::optional<std::string> contents);
    // The key's file is in an unknown state: the next read goes to the file.
    void forget(StorageKey key);

private:
    struct Entry {
        std::optional<std::optional<std::string>> contents;
        std::optional<std::shared_ptr<const nlohmann::json>> parsed;
        uint64_t generation = 0;
    };

    std::mutex lock_;
    std::map<StorageKey, Entry> entries_;
};

}  // namespace didedor
