/*
 * Deletes what an upload delivered and hands its files back to the folder's shared claims.
 * settle() does the work once, whether called directly or by the destructor, which falls back to
 * the verdict stored by answer(). Each file is deleted or rewritten first and released last, so it
 * stays in flight while it changes.
 */
#include "DideDor/transport/queue_claim.h"

#include <utility>

#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"
#include "DideDor/transport/queue_file_format.h"

namespace didedor {

namespace fs = std::filesystem;

namespace {

// A file that is already gone counts as deleted, since nothing of it is left to send.
std::error_code ignoringAbsence(std::error_code error) {
    return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
}

}  // namespace

QueueClaim::QueueClaim(fs::path folder, std::vector<File> files, std::vector<std::string> records)
    : folder_(std::move(folder)),
      claims_(QueueFolderClaims::of(folder_)),
      files_(std::move(files)),
      records_(std::move(records)) {}

QueueClaim::~QueueClaim() {
    settle(answer_.value_or(false));
}

void QueueClaim::answer(bool delivered) {
    answer_ = delivered;
}

void QueueClaim::settle(bool delivered) {
    // Without this, the destructor after an explicit settle() would release names that another
    // claim may hold by then.
    if (std::exchange(settled_, true)) {
        return;
    }
    bool deletedFiles = false;
    for (const File& file : files_) {
        if (delivered) {
            // Counted from the file's first record: with 10 delivered before, 20 taken and 20 in
            // rest, this is 30 records and not the whole file.
            const QueueFolderClaims::Delivered sent{file.delivered + file.taken, file.rest.empty()};
            if (const auto error = removeDelivered(folder_ / file.name, sent, &file.rest)) {
                // Remembered before the file is free again, so no queue can send it meanwhile.
                claims_.markDelivered(file.name, sent);
                debugLog("Could not delete sent records in " + (folder_ / file.name).string() + " " +
                         error.message() + "; they will not be sent again");
            } else {
                // An old mark must go before the release: the rewritten file starts with unsent
                // records, which the old count would cover.
                claims_.forgetDelivered(file.name);
                deletedFiles = deletedFiles || sent.wholeFile;
            }
        }
        claims_.release(file.name);
    }
    // One flush of the folder for the whole batch: a deletion lost to a power cut would send
    // its records again.
    if (deletedFiles) {
        syncFolder(folder_);
    }
}

std::error_code removeDelivered(const fs::path& file, QueueFolderClaims::Delivered delivered,
                                const std::vector<std::string>* rest) {
    if (delivered.wholeFile) {
        return ignoringAbsence(removeFile(file));
    }
    std::vector<std::string> read;
    if (rest == nullptr) {
        std::string bytes;
        if (const auto error = readWholeFile(file, bytes, kMaxReadBytes, SymlinkPolicy::refuse)) {
            return ignoringAbsence(error);
        }
        auto records = decodeQueueFile(std::move(bytes));
        // With 30 of 50 delivered, the last 20 are kept. Damaged framing, or no records beyond the
        // delivered ones, leaves the list empty and the file is removed below.
        if (records && records->size() > delivered.records) {
            read.assign(
                std::make_move_iterator(records->begin() + static_cast<std::ptrdiff_t>(delivered.records)),
                std::make_move_iterator(records->end()));
        }
        rest = &read;
    }
    if (rest->empty()) {
        return ignoringAbsence(removeFile(file));
    }
    const std::vector<std::string_view> kept(rest->begin(), rest->end());
    return writeFileAtomically(file, encodeQueueFile(kept));
}

}  // namespace didedor
