// Moving queued records of earlier SDK layouts into a queue's folder. Nothing in the target is
// ever overwritten, and an old location is removed only once all of it has moved.
#pragma once

#include <chrono>
#include <filesystem>

namespace didedor {

// An old folder of one-file records: each file moves under its own name, or under a new
// time-ordered name when that name is taken.
void migrateQueueFolder(const std::filesystem::path& oldFolder, const std::filesystem::path& folder);

// The old single file, a JSON array of event objects: each object becomes one record named by its
// "timestamp" in seconds since 1970 ("1704067200.000", then "1704067200.000-2" for the next record
// of the same instant). Names depend only on the file, so an interrupted migration resumes
// without duplicating records. A file that another process is migrating is left to it.
void migrateLegacyQueueFile(const std::filesystem::path& oldFile, const std::filesystem::path& folder,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace didedor
