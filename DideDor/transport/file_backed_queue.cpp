/*
 * Keeps an in-memory list of a folder's record files in step with the disk. setup() brings in
 * records from older places and loads the list, write() plans files, writes them and lists those
 * that succeeded, and forget() and recount() correct the list when files go or hold less. The
 * list, its two running sums and the read-failure counts are changed under itemsLock_, and depth_
 * and bytes_ must stay the sums over items_. Writing and listing files happen outside that lock,
 * so slow disk work does not hold up depth() or bytes().
 */
#include "DideDor/transport/file_backed_queue.h"

#include <algorithm>

#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"
#include "DideDor/platform/temporary_files.h"
#include "DideDor/transport/queue_file_format.h"
#include "DideDor/transport/queue_folder.h"
#include "DideDor/transport/queue_migration.h"
#include "DideDor/transport/queue_order.h"

namespace didedor {

namespace fs = std::filesystem;

namespace {

// The folder is gone, or something else stands in its place.
bool isFolderMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::vector<std::error_code> writeFiles(const fs::path& folder, const std::vector<const QueueFile*>& files) {
    std::vector<NamedContents> contents;
    contents.reserve(files.size());
    for (const QueueFile* file : files) {
        contents.push_back({file->name, file->bytes});
    }
    return writeFilesAtomically(folder, contents, WriteMode::keepExisting);
}

}  // namespace

// claims_ is looked up with folder_, which works because folder_ is declared, and so initialized,
// first.
DideDorFileBackedQueue::DideDorFileBackedQueue(fs::path folder)
    : folder_(std::move(folder)), claims_(QueueFolderClaims::of(folder_)) {}

void DideDorFileBackedQueue::setup(const std::vector<fs::path>& oldLocations) {
    if (const auto error = prepareQueueFolder(folder_)) {
        debugLog("Error trying to create caching folder " + error.message());
    }
    removeTemporaryFiles(folder_);
    for (const fs::path& old : oldLocations) {
        std::error_code error;
        // The link itself is examined, not its target, so a link to a folder is not migrated as a
        // folder but goes to the single-file branch.
        const auto status = fs::symlink_status(old, error);
        if (fs::is_directory(status)) {
            migrateQueueFolder(old, folder_);
        } else if (fs::exists(status)) {
            migrateLegacyQueueFile(old, folder_);
        }
    }
    // Loading comes last so that the migrated records are listed and counted too.
    load();
}

void DideDorFileBackedQueue::load() {
    std::error_code error;
    auto entries = listQueueEntries(folder_, error);
    // A listing that fails leaves the list and its sums as they were.
    if (!entries) {
        debugLog("Failed to load files for queue " + error.message());
        return;
    }
    std::erase_if(*entries, [&](const QueueEntry& entry) {
        if (!entry.regularFile) {
            debugLog("File " + (folder_ / entry.name).string() + " is not a record, deleting it");
            deleteSafely(folder_ / entry.name);
        }
        return !entry.regularFile;
    });
    sortOldestFirst(*entries);
    std::vector<Item> items;
    for (QueueEntry& entry : *entries) {
        const auto delivered = claims_.delivered(entry.name);
        // Such a file was sent in full but is still on disk; listing it would send its records
        // again.
        if (delivered && delivered->wholeFile) {
            continue;
        }
        // A name announcing 50 records of which 20 were delivered counts as 30. When the name
        // announces no more than was delivered, the file counts as 1, so it still shows in the
        // depth.
        const size_t announced = recordCountInName(entry.name);
        const size_t sent = delivered ? delivered->records : 0;
        items.push_back({std::move(entry.name), announced > sent ? announced - sent : 1,
                         static_cast<size_t>(entry.size)});
    }
    std::lock_guard lock(itemsLock_);
    items_ = std::move(items);
    depth_ = 0;
    bytes_ = 0;
    for (const Item& item : items_) {
        depth_ += item.records;
        bytes_ += item.bytes;
    }
    transientFailures_.clear();
}

std::vector<std::error_code> DideDorFileBackedQueue::addAll(const std::vector<std::string_view>& records,
                                                            size_t recordsPerFile) {
    // write() takes a remainder by this number, so zero must not reach it.
    return write(records, std::max<size_t>(recordsPerFile, 1));
}

bool DideDorFileBackedQueue::add(std::string_view bytes) {
    return !addAll({bytes}).front();
}

std::vector<std::error_code> DideDorFileBackedQueue::write(const std::vector<std::string_view>& records,
                                                           size_t recordsPerFile) {
    // Batches take whole files, oldest first: the first new file completes the batch that the
    // records waiting to be sent have begun, so batches stay full and files are never cut.
    const size_t waiting = recordsWaiting();
    // With 50 records per file and 70 waiting, 70 % 50 = 20, so the first file takes up to 30
    // records and later ones up to 50. With none waiting the first may take all 50.
    const std::vector<QueueFile> files =
        planQueueFiles(records, recordsPerFile, recordsPerFile - waiting % recordsPerFile, kFileBytesTarget);
    std::vector<const QueueFile*> pending;
    for (const QueueFile& file : files) {
        pending.push_back(&file);
    }
    std::vector<std::error_code> fileErrors = writeFiles(folder_, pending);
    // The folder was deleted or replaced while the queue ran: make it again and write once more.
    if (std::any_of(fileErrors.begin(), fileErrors.end(), isFolderMissing) && !prepareQueueFolder(folder_)) {
        std::vector<const QueueFile*> again;
        std::vector<size_t> positions;
        for (size_t index = 0; index < files.size(); ++index) {
            // Every file that failed is retried, whatever its error, and its position is kept so
            // that the second result replaces the first one of the same file.
            if (fileErrors[index]) {
                again.push_back(&files[index]);
                positions.push_back(index);
            }
        }
        const std::vector<std::error_code> retried = writeFiles(folder_, again);
        for (size_t index = 0; index < positions.size(); ++index) {
            fileErrors[positions[index]] = retried[index];
        }
    }
    std::vector<std::error_code> errors(records.size());
    std::lock_guard lock(itemsLock_);
    for (size_t index = 0; index < files.size(); ++index) {
        const QueueFile& file = files[index];
        if (fileErrors[index]) {
            // Records share the fate of their file: if one with first 30 and count 50 fails,
            // records 30 to 79 get its error.
            std::fill_n(errors.begin() + static_cast<std::ptrdiff_t>(file.first), file.count,
                        fileErrors[index]);
            continue;
        }
        // New files go to the end, which keeps the list oldest first without sorting again.
        items_.push_back({file.name, file.count, file.bytes.size()});
        depth_ += file.count;
        bytes_ += file.bytes.size();
    }
    return errors;
}

// Takes itemsLock_, which is not recursive, so write() calls this before locking it for its own
// update.
size_t DideDorFileBackedQueue::recordsWaiting() const {
    std::lock_guard lock(itemsLock_);
    size_t waiting = 0;
    for (const Item& item : items_) {
        waiting += claims_.isInFlight(item.name) ? 0 : item.records;
    }
    return waiting;
}

void DideDorFileBackedQueue::forget(const std::vector<std::string>& names) {
    if (names.empty()) {
        return;
    }
    std::lock_guard lock(itemsLock_);
    // The predicate runs once for each item, so a removed file is subtracted from the sums exactly
    // once.
    std::erase_if(items_, [&](const Item& item) {
        if (std::find(names.begin(), names.end(), item.name) == names.end()) {
            return false;
        }
        depth_ -= item.records;
        bytes_ -= item.bytes;
        return true;
    });
    for (const std::string& name : names) {
        transientFailures_.erase(name);
    }
}

void DideDorFileBackedQueue::recount(const std::string& name, size_t records, size_t bytes) {
    std::lock_guard lock(itemsLock_);
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.name == name; });
    if (found == items_.end()) {
        return;
    }
    // The old share is taken out before the new one goes in: a depth of 100 with a file going from
    // 50 records to 30 becomes 80.
    depth_ = depth_ - found->records + records;
    bytes_ = bytes_ - found->bytes + bytes;
    found->records = records;
    found->bytes = bytes;
}

size_t DideDorFileBackedQueue::depth() const {
    std::lock_guard lock(itemsLock_);
    return depth_;
}

size_t DideDorFileBackedQueue::bytes() const {
    std::lock_guard lock(itemsLock_);
    return bytes_;
}

}  // namespace didedor
