// One folder per queue, records in files (see queue_file_format.h), the upload order held in memory
// as a list of files. Records are opaque bytes; the owning upload queue encodes and decodes them.
//
// Records handed out by peek() are in flight until their claim is settled (see queue_claim.h):
// eviction and every other queue of the process on the folder pass over them, and settling
// deletes exactly what the claim covers, so nothing that was not sent is ever removed, whatever
// was evicted or added meanwhile.
//
// Only regular files are records: anything else found in the folder (a named pipe, a device, a
// folder, a link) is deleted when met and never blocks a read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "DideDor/transport/queue_claim.h"
#include "DideDor/transport/queue_folder_claims.h"

namespace didedor {

class DideDorFileBackedQueue {
public:
    // A file whose reads keep failing for reasons of its own that may pass (an I/O or permission
    // error) is given up as damaged after this many attempts in a row. A process or machine out
    // of descriptors or memory says nothing of the file and never counts: its records wait.
    static constexpr int kTransientReadAttempts = 5;
    // A file gathers records up to about this size; a larger record has a file of its own.
    static constexpr size_t kFileBytesTarget = size_t{1} << 20;

    explicit DideDorFileBackedQueue(std::filesystem::path folder);

    // Creates the folder (moving aside a file that stands in its way), moves records of the given
    // older locations into it (folders of records, or the old single-file queue), then loads the
    // order from the folder.
    void setup(const std::vector<std::filesystem::path>& oldLocations = {});

    // Writes the records, oldest first, as files of up to `recordsPerFile` records (the first
    // fewer, so that with the records already waiting it ends where a batch does), each file
    // flushed on its own and the folder once, and queues those that were written. A folder that
    // went missing is created again, and a file standing in its place moved aside. One error per
    // record, in order (empty when written).
    std::vector<std::error_code> addAll(const std::vector<std::string_view>& records,
                                        size_t recordsPerFile = 1);
    bool add(std::string_view bytes);

    // Up to `count` records that are not in flight, oldest first, now in flight under the claim
    // returned; nothing when there are none. The last file taken may be cut: its other records
    // stay queued (files written since the last change of `count` end where batches do). A
    // missing file is forgotten; a damaged one (not a regular file, too large, unreadable
    // framing) is deleted; a read that fails for a passing reason ends the walk and leaves the
    // file queued for a later attempt.
    std::shared_ptr<QueueClaim> peek(size_t count);
    // Settles the claim (QueueClaim::settle) and forgets what it delivered.
    void settle(QueueClaim& claim, bool delivered);
    // Deletes the oldest file that is not in flight; answers how many records it held (0: none).
    size_t evictOldest();

    // Tries again to delete what was delivered earlier but could not be deleted then.
    void removeDeliveredLeftovers();

    // Records and bytes on disk (what a file's name announces until it is read).
    size_t depth() const;
    size_t bytes() const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    struct Item {
        std::string name;
        size_t records;
        size_t bytes;
    };
    struct Read;

    void load();
    std::vector<std::error_code> write(const std::vector<std::string_view>& records, size_t recordsPerFile);
    // Reads a claimed file; on failure deletes or keeps it as the failure says.
    Read read(const std::string& name);
    // Forgets the names (and their read-failure counts).
    void forget(const std::vector<std::string>& names);
    void recount(const std::string& name, size_t records, size_t bytes);
    // Records on disk that no queue is sending.
    size_t recordsWaiting() const;

    const std::filesystem::path folder_;
    QueueFolderClaims& claims_;
    mutable std::mutex itemsLock_;
    std::vector<Item> items_;
    size_t depth_ = 0;
    size_t bytes_ = 0;
    std::map<std::string, int> transientFailures_;
};

}  // namespace didedor
