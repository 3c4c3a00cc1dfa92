// The upload order of a queue folder's files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace didedor {

struct QueueEntry {
    std::string name;
    std::optional<std::chrono::nanoseconds> birthTime;
    std::optional<std::chrono::nanoseconds> modificationTime;
    uintmax_t size = 0;
    // False for what cannot hold a record: a folder, a link, a named pipe, a device.
    bool regularFile = true;
};

// Oldest first: by birth time where the file system records one, else by modification time, an
// entry with neither counting as the most distant past; equal times by name, which for
// time-ordered names is creation order.
void sortOldestFirst(std::vector<QueueEntry>& entries);

// The folder's entries with their times, sizes and types (statx, links not followed);
// temporaries of interrupted writes are left out.
std::optional<std::vector<QueueEntry>> listQueueEntries(const std::filesystem::path& folder,
                                                        std::error_code& error);

}  // namespace didedor
