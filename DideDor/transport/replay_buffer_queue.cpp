/*
 * Keeps each buffered entry as a file in one folder, and the file names in memory in the order
 * they were added. Setting up empties both, so it belongs before the first add. An entry's name is
 * listed only after its file was written whole, so the depth leaves out failed writes. The lock
 * guards the list alone; file work is done without it.
 */
#include "DideDor/transport/replay_buffer_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"

namespace didedor {

namespace {

// A new file readable by this user only. Not flushed: the buffer is thrown away at the next
// set-up, so a crash has nothing to keep.
std::error_code writeNewPrivateFile(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    std::error_code error;
    for (size_t written = 0; written < bytes.size() && !error;) {
        // A write may take only part: after 10 of 25 bytes the next round offers the other 15. An
        // interrupted call is simply tried again.
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno != EINTR) {
            error = {errno, std::generic_category()};
        } else if (count > 0) {
            written += static_cast<size_t>(count);
        }
    }
    // An earlier write error is kept over one from closing.
    if (::close(fd) != 0 && !error) {
        error = {errno, std::generic_category()};
    }
    if (error) {
        ::unlink(file.c_str());
    }
    return error;
}

}  // namespace

void DideDorReplayBufferQueue::setup() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    if (!error) {
        error = createPrivateDirectories(folder_);
    }
    if (error) {
        debugLog("Error trying to create replay buffer folder " + error.message());
    }
    std::lock_guard guard(itemsLock_);
    items_.clear();
}

void DideDorReplayBufferQueue::add(std::string_view bytes) {
    std::string name = TimeBasedEpochGenerator::shared().v7().toString();
    if (const std::error_code error = writeNewPrivateFile(folder_ / name, bytes)) {
        debugLog("Could not write replay buffer file " + error.message());
        return;
    }
    std::lock_guard guard(itemsLock_);
    items_.push_back(std::move(name));
}

size_t DideDorReplayBufferQueue::depth() const {
    std::lock_guard guard(itemsLock_);
    return items_.size();
}

}  // namespace didedor
