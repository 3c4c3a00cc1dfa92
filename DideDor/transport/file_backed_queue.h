// One folder per queue, one file per record, the upload order held in memory as a list of file
// names. Records are opaque bytes; the owning upload queue encodes and decodes them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace didedor {

class DideDorFileBackedQueue {
public:
    explicit DideDorFileBackedQueue(std::filesystem::path folder);

    // Creates the folder, moves records of the given older locations into it (folders of
    // records, or the old single-file queue), then loads the order from the folder.
    void setup(const std::vector<std::filesystem::path>& oldLocations = {});

    // True once the record is on disk under a new time-ordered name and queued last.
    bool add(std::string_view bytes);
    // Up to `count` records, oldest first; names whose files are gone or unreadable are dropped
    // from the queue (and their files removed) instead of holding it up.
    std::vector<std::string> peek(size_t count);
    // Removes up to `count` records from the front.
    void pop(size_t count);
    // Removes the record at the index; an index out of range does nothing.
    void deleteAt(size_t index);

    size_t depth() const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    void load();

    const std::filesystem::path folder_;
    mutable std::mutex itemsLock_;
    std::vector<std::string> items_;
};

}  // namespace didedor
