/*
 * Moves queued records from two older layouts into a queue's folder, one file per record. A folder
 * of records is emptied by renaming each file across; a single JSON file is locked, parsed, split
 * into one file per object and then deleted. Both paths refuse to replace a file in the target,
 * and a failed move or write keeps the old location, so a later run can go on from there. Failures
 * are reported through the debug log only, as neither function returns a result.
 */
#include "DideDor/transport/queue_migration.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/file_descriptor.h"
#include "DideDor/platform/file_lock.h"
#include "DideDor/platform/files.h"
#include "DideDor/platform/last_error.h"
#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/bounded_json.h"

namespace didedor {

namespace fs = std::filesystem;

namespace {

// Tries the file's own name first and falls back to a fresh version 7 UUID only when that name is
// taken. Any other error is returned at once, with the record still in its old place.
std::error_code moveRecord(const fs::path& file, const fs::path& folder) {
    fs::path target = folder / file.filename();
    std::error_code error = moveWithoutReplacing(file, target);
    if (error == std::errc::file_exists) {
        target = folder / TimeBasedEpochGenerator::shared().v7().toString();
        error = moveWithoutReplacing(file, target);
    }
    // Older versions wrote records readable by everyone.
    if (!error) {
        ::chmod(target.c_str(), 0600);
    }
    return error;
}

// The text is rounded to milliseconds, so 1704067200.5 seconds gives "1704067200.500", and two
// instants within the same millisecond can share a name.
std::string secondsName(DideDorDate date) {
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The record's instant: its "timestamp" text when that parses, else now.
DideDorDate recordDate(const nlohmann::json& record, DideDorDate now) {
    const auto timestamp = record.find("timestamp");
    const std::string text = timestamp != record.end() && timestamp->is_string()
                                 ? timestamp->get<std::string>()
                                 : toISO8601String(now);
    return toISO8601Date(text).value_or(now);
}

// The legacy file, held open and locked by its migration until it is deleted. A second process
// starting at the same time leaves the file to the first: the records the first wrote may be sent
// and deleted already, and writing them again would send them twice.
class LegacyFileMigration {
public:
    // O_NONBLOCK keeps the open from hanging when the path is a named pipe without a writer. The
    // error must be taken straight after the open, which works because fd_ is declared before
    // openError_ and so is initialised first.
    explicit LegacyFileMigration(const fs::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)),
          openError_(fd_.get() < 0 ? lastError() : std::error_code()) {}

    // Takes the file for this process's migration; why it cannot be, when it cannot.
    std::optional<std::string> refusal() const {
        if (openError_) {
            return openError_.message();
        }
        if (lockedElsewhere(fd_.get())) {
            return "another process is migrating it";
        }
        // Another process may have deleted the file between this one's open and its lock. The
        // descriptor then still works but its link count is 0. Checking before the lock would
        // leave a gap in which the deletion goes unnoticed.
        struct stat status {};
        if (::fstat(fd_.get(), &status) == 0 && status.st_nlink == 0) {
            return "another process has migrated it";
        }
        return std::nullopt;
    }

private:
    const FileDescriptor fd_;
    const std::error_code openError_;
};

}  // namespace

void migrateQueueFolder(const fs::path& oldFolder, const fs::path& folder) {
    std::error_code error;
    bool everythingMoved = true;
    fs::directory_iterator entry(oldFolder, error);
    // The error-code forms of the constructor and of increment report a failure instead of
    // throwing, and either failure ends the loop.
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        if (const auto moveError = moveRecord(entry->path(), folder)) {
            debugLog("Failed to migrate file " + entry->path().filename().string() + ": " +
                     moveError.message());
            everythingMoved = false;
        }
    }
    if (error) {
        debugLog("Failed to read queue folder " + error.message());
        return;
    }
    // One record that failed to move keeps the whole folder, so the next run can try it again.
    if (everythingMoved) {
        deleteSafely(oldFolder);
    }
}

void migrateLegacyQueueFile(const fs::path& oldFile, const fs::path& folder, DideDorDate now) {
    // Stays in scope until the function returns, so the descriptor is still open when the file is
    // deleted.
    LegacyFileMigration migration(oldFile);
    if (const auto refusal = migration.refusal()) {
        debugLog("Failed to migrate queue " + *refusal);
        return;
    }
    std::string bytes;
    if (const auto error = readWholeFile(oldFile, bytes)) {
        debugLog("Failed to migrate queue " + error.message());
        return;
    }
    const ParsedJson parsed = parseJsonWithin(bytes, kStoredJsonLimits);
    // Content that does not parse is deleted, since another run would meet the same bytes. A read
    // error above keeps the file, as it may pass.
    if (!parsed.value) {
        debugLog("Failed to migrate queue: " + parsed.error);
        deleteSafely(oldFile);
        return;
    }
    const nlohmann::json& records = *parsed.value;
    if (!records.is_array()) {
        debugLog("Failed to migrate queue: invalid data format");
        deleteSafely(oldFile);
        return;
    }
    std::map<std::string, int> namesTaken;
    for (const nlohmann::json& record : records) {
        if (!record.is_object()) {
            continue;
        }
        std::string name = secondsName(recordDate(record, now));
        // Three records named "1704067200.000" become that name, then "-2" and "-3". The count is
        // kept under the name without its suffix and follows the array's order.
        if (const int taken = ++namesTaken[name]; taken > 1) {
            name += "-" + std::to_string(taken);
        }
        std::string encoded;
        try {
            // dump throws on text that is not valid UTF-8. Returning here keeps the old file along
            // with the records already written.
            encoded = record.dump();
        } catch (const nlohmann::json::exception& exception) {
            debugLog(std::string("Failed to migrate queue ") + exception.what());
            return;
        }
        const auto error = writeFileAtomically(folder / name, encoded, WriteMode::keepExisting);
        // An existing name is a record that an interrupted earlier run already moved.
        if (error && error != std::errc::file_exists) {
            debugLog("Failed to migrate queue " + error.message());
            return;
        }
    }
    deleteSafely(oldFile);
}

}  // namespace didedor
