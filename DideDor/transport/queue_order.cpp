/*
 * Lists a queue folder and puts its entries in upload order. Listing reads each file's metadata
 * once into a QueueEntry, and sorting then works on those values alone, without touching the disk.
 * The two steps are separate, so a caller that needs the order must sort the list it gets.
 */
#include "DideDor/transport/queue_order.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "DideDor/platform/temporary_files.h"

namespace didedor {

namespace {

// Seconds and nanoseconds add up even before 1970: -1 s with 500000000 ns gives half a second
// before it.
std::chrono::nanoseconds toDuration(const statx_timestamp& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

QueueEntry entryFor(const std::filesystem::path& file) {
    QueueEntry entry{file.filename().string(), std::nullopt, std::nullopt, 0, true};
    struct statx status {};
    // If the call fails, for example because the file has just gone, the entry keeps its name, no
    // times, size 0 and regularFile true.
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_BTIME | STATX_MTIME | STATX_TYPE | STATX_SIZE, &status) != 0) {
        return entry;
    }
    // A file system may leave out fields, so each mask bit is checked first. An unreported type
    // counts as a regular file.
    entry.regularFile = (status.stx_mask & STATX_TYPE) == 0 || S_ISREG(status.stx_mode);
    entry.size = status.stx_size;
    if ((status.stx_mask & STATX_BTIME) != 0) {
        entry.birthTime = toDuration(status.stx_btime);
    }
    if ((status.stx_mask & STATX_MTIME) != 0) {
        entry.modificationTime = toDuration(status.stx_mtime);
    }
    return entry;
}

}  // namespace

void sortOldestFirst(std::vector<QueueEntry>& entries) {
    const auto sortKey = [](const QueueEntry& entry) {
        const auto time = entry.birthTime ? entry.birthTime : entry.modificationTime;
        // False sorts before true, so an entry without a time precedes even one dated before 1970.
        return std::make_tuple(time.has_value(), time.value_or(std::chrono::nanoseconds::zero()),
                               std::cref(entry.name));
    };
    std::sort(entries.begin(), entries.end(), [&](const QueueEntry& left, const QueueEntry& right) {
        return sortKey(left) < sortKey(right);
    });
}

std::optional<std::vector<QueueEntry>> listQueueEntries(const std::filesystem::path& folder,
                                                        std::error_code& error) {
    std::vector<QueueEntry> entries;
    std::filesystem::directory_iterator entry(folder, error);
    for (const std::filesystem::directory_iterator end; !error && entry != end; entry.increment(error)) {
        if (!isTemporaryFileName(entry->path().filename().string())) {
            entries.push_back(entryFor(entry->path()));
        }
    }
    // An error part way through discards the entries read so far, so a partial list is not
    // returned.
    if (error) {
        return std::nullopt;
    }
    return entries;
}

}  // namespace didedor
