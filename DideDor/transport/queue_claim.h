// The records a file-backed queue handed out for one upload. They stay in flight (see
// queue_folder_claims.h) until the claim is settled with the upload's answer: delivered records
// are deleted, the others are free to go again. A claim outlives its queue if it must, so an
// answer that comes after close() still deletes what it delivered and the next set-up's queue
// does not send it again; a claim dropped without an answer (the request never came back) frees
// its records.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "DideDor/transport/queue_folder_claims.h"

namespace didedor {

class QueueClaim {
public:
    struct File {
        std::string name;
        // Records of the file delivered before and now taken; those after them stay in `rest`.
        size_t delivered;
        size_t taken;
        std::vector<std::string> rest;
    };

    QueueClaim(std::filesystem::path folder, std::vector<File> files, std::vector<std::string> records);
    // Settles by the answer recorded with answer(), or frees the records when none was.
    ~QueueClaim();
    QueueClaim(const QueueClaim&) = delete;
    QueueClaim& operator=(const QueueClaim&) = delete;

    const std::vector<std::string>& records() const { return records_; }
    const std::vector<File>& files() const { return files_; }

    // The upload's verdict, for when the claim's queue is gone before it settles it.
    void answer(bool delivered);
    // Only the first call counts. Where deleting what was delivered fails (a read-only file
    // system), the folder's claims remember it, and the deletion is tried again later.
    void settle(bool delivered);

private:
    const std::filesystem::path folder_;
    QueueFolderClaims& claims_;
    const std::vector<File> files_;
    const std::vector<std::string> records_;
    std::optional<bool> answer_;
    bool settled_ = false;
};

// Deletes what was delivered of one file: the whole file, or its first records by putting the
// records after them (`rest`, read from the file when not given) in its place.
std::error_code removeDelivered(const std::filesystem::path& file, QueueFolderClaims::Delivered delivered,
                                const std::vector<std::string>* rest = nullptr);

}  // namespace didedor
