// One folder per queue, one file per record, the upload order held in memory as a list of file
// names. Records are opaque bytes; the owning upload queue encodes and decodes them.
//
// Records handed out by peek() are in flight until the caller removes them (sent) or releases
// them (to be sent again): eviction passes over them, a second peek skips them, and removal
// deletes exactly the names given, so nothing that was not sent is ever removed, whatever was
// evicted or added meanwhile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace didedor {

struct QueuedRecord {
    std::string name;
    std::string bytes;
};

class DideDorFileBackedQueue {
public:
    // A name whose reads keep failing for reasons that usually pass (no descriptors or memory
    // left, an I/O or permission error) is given up as damaged after this many attempts.
    static constexpr int kTransientReadAttempts = 5;

    explicit DideDorFileBackedQueue(std::filesystem::path folder);

    // Creates the folder, moves records of the given older locations into it (folders of
    // records, or the old single-file queue), then loads the order from the folder.
    void setup(const std::vector<std::filesystem::path>& oldLocations = {});

    // Writes the records under new time-ordered names with one flush to disk for all of them,
    // and queues those that were written, in order. Answers how many were.
    size_t addAll(const std::vector<std::string>& records);
    bool add(std::string_view bytes);

    // Up to `count` records that are not in flight, oldest first, now in flight. A missing file
    // is forgotten; a damaged one (a folder, a link, too large) is deleted; a read that fails for
    // a passing reason ends the walk and leaves the record queued for a later attempt.
    std::vector<QueuedRecord> peek(size_t count);
    // Deletes the named records that are still queued; names no longer queued are ignored.
    void remove(const std::vector<std::string>& names);
    // The named records are no longer in flight and will be handed out again.
    void release(const std::vector<std::string>& names);
    // Deletes the oldest record that is not in flight; false when there is none.
    bool evictOldest();

    size_t depth() const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    void load();
    // Forgets the names (and their read-failure counts); answers those that were queued.
    std::vector<std::string> forget(const std::set<std::string>& names);

    const std::filesystem::path folder_;
    mutable std::mutex itemsLock_;
    std::vector<std::string> items_;
    std::set<std::string> inFlight_;
    std::map<std::string, int> transientFailures_;
};

}  // namespace didedor
