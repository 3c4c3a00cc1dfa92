#include "DideDor/transport/file_backed_queue.h"

#include <algorithm>
#include <system_error>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"
#include "DideDor/platform/temporary_files.h"
#include "DideDor/transport/queue_migration.h"
#include "DideDor/transport/queue_order.h"

namespace didedor {

namespace fs = std::filesystem;

namespace {

enum class ReadFailure { gone, damaged, passing };

// Only what can never read differently later counts as damage: deleting a record because the
// process ran out of descriptors for a moment would lose it for good.
ReadFailure classify(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory) {
        return ReadFailure::gone;
    }
    if (error == std::errc::is_a_directory || error == std::errc::too_many_symbolic_link_levels ||
        error == std::errc::file_too_large) {
        return ReadFailure::damaged;
    }
    return ReadFailure::passing;
}

}  // namespace

DideDorFileBackedQueue::DideDorFileBackedQueue(fs::path folder) : folder_(std::move(folder)) {}

void DideDorFileBackedQueue::setup(const std::vector<fs::path>& oldLocations) {
    if (const auto error = createPrivateDirectories(folder_)) {
        debugLog("Error trying to create caching folder " + error.message());
    }
    removeTemporaryFiles(folder_);
    for (const fs::path& old : oldLocations) {
        std::error_code error;
        const auto status = fs::symlink_status(old, error);
        if (fs::is_directory(status)) {
            migrateQueueFolder(old, folder_);
        } else if (fs::exists(status)) {
            migrateLegacyQueueFile(old, folder_);
        }
    }
    load();
}

void DideDorFileBackedQueue::load() {
    std::error_code error;
    auto entries = listQueueEntries(folder_, error);
    if (!entries) {
        debugLog("Failed to load files for queue " + error.message());
        return;
    }
    auto names = orderedQueueNames(std::move(*entries));
    std::lock_guard lock(itemsLock_);
    items_ = std::move(names);
    inFlight_.clear();
    transientFailures_.clear();
}

size_t DideDorFileBackedQueue::addAll(const std::vector<std::string>& records) {
    std::vector<NamedContents> files;
    files.reserve(records.size());
    for (const std::string& record : records) {
        files.push_back({TimeBasedEpochGenerator::shared().v7().toString(), record});
    }
    const auto errors = writeFilesAtomically(folder_, files, WriteMode::keepExisting);
    std::vector<std::string> written;
    for (size_t index = 0; index < files.size(); ++index) {
        if (errors[index]) {
            debugLog("Could not write file " + errors[index].message());
        } else {
            written.push_back(std::move(files[index].name));
        }
    }
    std::lock_guard lock(itemsLock_);
    items_.insert(items_.end(), written.begin(), written.end());
    return written.size();
}

bool DideDorFileBackedQueue::add(std::string_view bytes) {
    return addAll({std::string(bytes)}) == 1;
}

std::vector<QueuedRecord> DideDorFileBackedQueue::peek(size_t count) {
    std::vector<std::string> names;
    {
        std::lock_guard lock(itemsLock_);
        std::copy_if(items_.begin(), items_.end(), std::back_inserter(names),
                     [&](const std::string& name) { return inFlight_.count(name) == 0; });
    }
    std::vector<QueuedRecord> result;
    std::set<std::string> pruned;
    std::string failedForNow;
    for (const std::string& name : names) {
        if (result.size() >= count) {
            break;
        }
        const fs::path file = folder_ / name;
        std::string bytes;
        const std::error_code error = readWholeFile(file, bytes, kMaxReadBytes, SymlinkPolicy::refuse);
        if (!error) {
            result.push_back({name, std::move(bytes)});
            continue;
        }
        const ReadFailure failure = classify(error);
        if (failure == ReadFailure::gone) {
            debugLog("File " + file.string() + " does not exist");
            pruned.insert(name);
        } else if (failure == ReadFailure::damaged) {
            debugLog("File " + file.string() + " is corrupted " + error.message());
            deleteSafely(file);
            pruned.insert(name);
        } else {
            debugLog("File " + file.string() + " is temporarily unavailable, will retry " + error.message());
            failedForNow = name;
            break;
        }
    }
    bool givenUp = false;
    {
        std::lock_guard lock(itemsLock_);
        givenUp = !failedForNow.empty() && ++transientFailures_[failedForNow] >= kTransientReadAttempts;
        if (givenUp) {
            pruned.insert(failedForNow);
        }
        for (const QueuedRecord& record : result) {
            inFlight_.insert(record.name);
            transientFailures_.erase(record.name);
        }
        std::erase_if(items_, [&](const std::string& name) { return pruned.count(name) != 0; });
        for (const std::string& name : pruned) {
            transientFailures_.erase(name);
        }
    }
    if (givenUp) {
        debugLog("File " + (folder_ / failedForNow).string() + " could not be read " +
                 std::to_string(kTransientReadAttempts) + " times, treating it as corrupted");
        deleteSafely(folder_ / failedForNow);
    }
    return result;
}

std::vector<std::string> DideDorFileBackedQueue::forget(const std::set<std::string>& names) {
    std::vector<std::string> forgotten;
    std::lock_guard lock(itemsLock_);
    std::erase_if(items_, [&](const std::string& name) {
        if (names.count(name) == 0) {
            return false;
        }
        forgotten.push_back(name);
        return true;
    });
    for (const std::string& name : names) {
        inFlight_.erase(name);
        transientFailures_.erase(name);
    }
    return forgotten;
}

void DideDorFileBackedQueue::remove(const std::vector<std::string>& names) {
    for (const std::string& name : forget({names.begin(), names.end()})) {
        deleteSafely(folder_ / name);
    }
}

void DideDorFileBackedQueue::release(const std::vector<std::string>& names) {
    std::lock_guard lock(itemsLock_);
    for (const std::string& name : names) {
        inFlight_.erase(name);
    }
}

bool DideDorFileBackedQueue::evictOldest() {
    std::string oldest;
    {
        std::lock_guard lock(itemsLock_);
        const auto found = std::find_if(items_.begin(), items_.end(),
                                        [&](const std::string& name) { return inFlight_.count(name) == 0; });
        if (found == items_.end()) {
            return false;
        }
        oldest = std::move(*found);
        items_.erase(found);
        transientFailures_.erase(oldest);
    }
    deleteSafely(folder_ / oldest);
    return true;
}

size_t DideDorFileBackedQueue::depth() const {
    std::lock_guard lock(itemsLock_);
    return items_.size();
}

}  // namespace didedor
