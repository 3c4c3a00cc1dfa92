#include "DideDor/transport/file_backed_queue.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"
#include "DideDor/transport/queue_migration.h"
#include "DideDor/transport/queue_order.h"

namespace didedor {

namespace fs = std::filesystem;

DideDorFileBackedQueue::DideDorFileBackedQueue(fs::path folder) : folder_(std::move(folder)) {}

void DideDorFileBackedQueue::setup(const std::vector<fs::path>& oldLocations) {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) {
        debugLog("Error trying to create caching folder " + error.message());
    }
    removeTemporaryFiles(folder_);
    for (const fs::path& old : oldLocations) {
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
}

bool DideDorFileBackedQueue::add(std::string_view bytes) {
    const std::string name = TimeBasedEpochGenerator::shared().v7().toString();
    if (const auto error = writeFileAtomically(folder_ / name, bytes, WriteMode::keepExisting)) {
        debugLog("Could not write file " + error.message());
        return false;
    }
    std::lock_guard lock(itemsLock_);
    items_.push_back(name);
    return true;
}

std::vector<std::string> DideDorFileBackedQueue::peek(size_t count) {
    std::vector<std::string> names;
    {
        std::lock_guard lock(itemsLock_);
        names = items_;
    }
    std::vector<std::string> result;
    std::set<std::string> pruned;
    for (const std::string& name : names) {
        if (result.size() >= count) {
            break;
        }
        const fs::path file = folder_ / name;
        std::string bytes;
        const std::error_code error = readWholeFile(file, bytes);
        if (!error) {
            result.push_back(std::move(bytes));
        } else if (error == std::errc::no_such_file_or_directory) {
            debugLog("File " + file.string() + " does not exist");
            pruned.insert(name);
        } else {
            // Even a permission problem is not waited out: one stuck file would hold every
            // record behind it back for good.
            debugLog("File " + file.string() + " is unreadable, removing it " + error.message());
            deleteSafely(file);
            pruned.insert(name);
        }
    }
    if (!pruned.empty()) {
        std::lock_guard lock(itemsLock_);
        std::erase_if(items_, [&](const std::string& name) { return pruned.count(name) != 0; });
    }
    return result;
}

void DideDorFileBackedQueue::pop(size_t count) {
    for (size_t removed = 0; removed < count; ++removed) {
        std::string name;
        {
            std::lock_guard lock(itemsLock_);
            if (items_.empty()) {
                return;
            }
            name = std::move(items_.front());
            items_.erase(items_.begin());
        }
        deleteSafely(folder_ / name);
    }
}

void DideDorFileBackedQueue::deleteAt(size_t index) {
    std::string name;
    {
        std::lock_guard lock(itemsLock_);
        if (index >= items_.size()) {
            return;
        }
        name = std::move(items_[index]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    deleteSafely(folder_ / name);
}

size_t DideDorFileBackedQueue::depth() const {
    std::lock_guard lock(itemsLock_);
    return items_.size();
}

}  // namespace didedor
