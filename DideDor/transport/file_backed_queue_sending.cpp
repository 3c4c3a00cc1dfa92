// What a file-backed queue hands out for sending, and what it deletes once the answer came or to
// make room.
#include <algorithm>
#include <iterator>

#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"
#include "DideDor/transport/file_backed_queue.h"
#include "DideDor/transport/queue_file_format.h"

namespace didedor {

namespace fs = std::filesystem;

namespace {

// `processShort`: the process (or the machine) ran out of descriptors or memory. That may pass
// like `passing`, but says nothing of the file: every other file would fail alike.
enum class ReadFailure { gone, damaged, passing, processShort };

// Only what can never read differently later counts as damage: deleting a record because the
// process ran out of descriptors for a moment would lose it for good.
ReadFailure classify(const std::error_code& error) {
    // A file that is already gone has nothing left to delete or retry, so it gets its own answer.
    if (error == std::errc::no_such_file_or_directory) {
        return ReadFailure::gone;
    }
    if (error == std::errc::is_a_directory || error == std::errc::too_many_symbolic_link_levels ||
        error == std::errc::file_too_large || error == std::errc::not_supported) {
        return ReadFailure::damaged;
    }
    if (error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
        error == std::errc::not_enough_memory) {
        return ReadFailure::processShort;
    }
    // An error not listed above lands here, so an unforeseen one keeps the file and leads to
    // another try rather than to a deletion.
    return ReadFailure::passing;
}

// An empty optional equals neither value, so a file that was read gives false, as do gone and
// damaged ones.
bool mayReadLater(const std::optional<ReadFailure>& failure) {
    return failure == ReadFailure::passing || failure == ReadFailure::processShort;
}

}  // namespace

// With `failure` set, `records` stays empty. Without it, `records` may still be empty: then the
// file holds nothing that was not delivered before.
struct DideDorFileBackedQueue::Read {
    std::optional<ReadFailure> failure;
    // The records not yet delivered, after the `delivered` first ones.
    std::vector<std::string> records;
    size_t delivered = 0;
    // Size of the whole file as read, the already delivered records included.
    size_t bytes = 0;
};

// Deletes a damaged file itself but leaves its entry in items_ and its claim to the caller; peek
// claims the name before it calls this.
DideDorFileBackedQueue::Read DideDorFileBackedQueue::read(const std::string& name) {
    const fs::path file = folder_ / name;
    Read result;
    std::string bytes;
    if (const std::error_code error = readWholeFile(file, bytes, kMaxReadBytes, SymlinkPolicy::refuse)) {
        result.failure = classify(error);
        if (result.failure == ReadFailure::gone) {
            debugLog("File " + file.string() + " does not exist");
        } else if (result.failure == ReadFailure::damaged) {
            debugLog("File " + file.string() + " is corrupted " + error.message());
            deleteSafely(file);
        } else {
            debugLog("File " + file.string() + " is temporarily unavailable, will retry " + error.message());
        }
        return result;
    }
    // Taken before the bytes are moved into the decoder.
    result.bytes = bytes.size();
    auto records = decodeQueueFile(std::move(bytes));
    if (!records) {
        debugLog("File " + file.string() + " is corrupted: its records are cut short");
        removeFile(file);
        result.failure = ReadFailure::damaged;
        return result;
    }
    // The note counts records, so it can be applied only after decoding. With 5 records of which 2
    // were delivered, the first 2 are erased, 3 remain and `delivered` is 2.
    if (const auto delivered = claims_.delivered(name)) {
        // Without the bound, a note counting more records than the file holds would make the erase
        // run past the end.
        result.delivered = std::min(delivered->records, records->size());
        records->erase(records->begin(), records->begin() + static_cast<std::ptrdiff_t>(result.delivered));
    }
    result.records = std::move(*records);
    return result;
}

// Gathers up to `count` records from the front of items_ on, splitting the last file if needed.
// With `count` 10 and files of 6 and 7 records, it takes 6 and 4, and the second file's `rest`
// keeps 3.
std::shared_ptr<QueueClaim> DideDorFileBackedQueue::peek(size_t count) {
    // Runs before the names are copied, so entries it forgets are not visited below.
    removeDeliveredLeftovers();
    std::vector<std::string> names;
    {
        // Only the names are copied under the lock, so it is not held while files are read.
        std::lock_guard lock(itemsLock_);
        for (const Item& item : items_) {
            names.push_back(item.name);
        }
    }
    std::vector<QueueClaim::File> files;
    std::vector<std::string> records;
    std::vector<std::string> pruned;
    std::string failedForNow;
    for (const std::string& name : names) {
        if (records.size() >= count) {
            break;
        }
        const QueueFolderClaims::Claim claim = claims_.claim(name);
        if (claim == QueueFolderClaims::Claim::inFlight) {
            continue;
        }
        // Ends the pass instead of skipping the file, so records from later files do not overtake
        // it. What was gathered so far is still handed out.
        if (claim == QueueFolderClaims::Claim::otherProcess) {
            break;
        }
        Read file = read(name);
        if (file.failure || file.records.empty()) {
            claims_.release(name);
            if (mayReadLater(file.failure)) {
                // Only a file that keeps failing on its own is given up in the end.
                if (file.failure == ReadFailure::passing) {
                    failedForNow = name;
                }
                // Later files wait behind one that may be readable again; gone, damaged and fully
                // delivered files do not hold them up.
                break;
            }
            if (!file.failure) {
                // Every record it holds was delivered.
                removeFile(folder_ / name);
            }
            pruned.push_back(name);
            continue;
        }
        // Counts every undelivered record, including those about to be taken, so the figures still
        // hold if the sending fails.
        recount(name, file.records.size(), file.bytes);
        const size_t room = count - records.size();
        const auto taken = static_cast<std::ptrdiff_t>(std::min(room, file.records.size()));
        std::move(file.records.begin(), file.records.begin() + taken, std::back_inserter(records));
        files.push_back({name,
                         file.delivered,
                         static_cast<size_t>(taken),
                         {std::make_move_iterator(file.records.begin() + taken),
                          std::make_move_iterator(file.records.end())}});
    }
    bool givenUp = false;
    {
        std::lock_guard lock(itemsLock_);
        // This failure is counted too, so the file is given up on attempt number
        // kTransientReadAttempts. The empty check comes first to keep an empty name out of the
        // map.
        givenUp = !failedForNow.empty() && ++transientFailures_[failedForNow] >= kTransientReadAttempts;
        for (const QueueClaim::File& file : files) {
            // A file that could be read starts again from zero failures.
            transientFailures_.erase(file.name);
        }
    }
    if (givenUp) {
        debugLog("File " + (folder_ / failedForNow).string() + " could not be read " +
                 std::to_string(kTransientReadAttempts) + " times, treating it as corrupted");
        deleteSafely(folder_ / failedForNow);
        pruned.push_back(failedForNow);
    }
    forget(pruned);
    // Null means that nothing can be handed out now; files in flight or unreadable for the moment
    // may still be queued.
    if (files.empty()) {
        return nullptr;
    }
    return std::make_shared<QueueClaim>(folder_, std::move(files), std::move(records));
}

// After a failed sending the entries need no change, because peek recounted them with the taken
// records included.
void DideDorFileBackedQueue::settle(QueueClaim& claim, bool delivered) {
    claim.settle(delivered);
    if (!delivered) {
        return;
    }
    std::vector<std::string> emptied;
    for (const QueueClaim::File& file : claim.files()) {
        // An empty `rest` means the file was taken to its end. A file of 7 with 4 taken has 3 left
        // and keeps its entry with that count.
        if (file.rest.empty()) {
            emptied.push_back(file.name);
            continue;
        }
        size_t bytes = 0;
        for (const std::string& record : file.rest) {
            bytes += record.size();
        }
        recount(file.name, file.rest.size(), bytes);
    }
    forget(emptied);
}

// Goes through the items from the front and removes the first one it can claim. Returns the number
// of records that entry counted, or 0 when no file could be claimed.
size_t DideDorFileBackedQueue::evictOldest() {
    std::vector<Item> items;
    {
        std::lock_guard lock(itemsLock_);
        items = items_;
    }
    for (const Item& item : items) {
        // A file in flight or held by another process is passed over, and the next one is tried.
        if (claims_.claim(item.name) != QueueFolderClaims::Claim::claimed) {
            continue;
        }
        const std::error_code error = removeFile(folder_ / item.name);
        if (error && error != std::errc::no_such_file_or_directory) {
            debugLog("Error trying to delete file " + (folder_ / item.name).string() + " " + error.message());
        }
        claims_.forgetDelivered(item.name);
        forget({item.name});
        // Released last, so nobody can claim the name while its file and notes are being removed.
        claims_.release(item.name);
        return item.records;
    }
    return 0;
}

// The delivered note goes only after removeDelivered reports no error. Until then it stays, and
// read uses it to keep those records from being handed out again.
void DideDorFileBackedQueue::removeDeliveredLeftovers() {
    for (const auto& [name, delivered] : claims_.allDelivered()) {
        if (claims_.claim(name) != QueueFolderClaims::Claim::claimed) {
            continue;
        }
        if (!removeDelivered(folder_ / name, delivered)) {
            claims_.forgetDelivered(name);
            if (delivered.wholeFile) {
                forget({name});
            }
        }
        claims_.release(name);
    }
}

}  // namespace didedor
