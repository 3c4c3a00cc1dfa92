/*
 * Makes the queue's path a directory, keeping one that exists and renaming anything else out of
 * the way before creating it.
 */
#include "DideDor/transport/queue_folder.h"

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"

namespace didedor {

namespace fs = std::filesystem;

std::error_code prepareQueueFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(fs::status(folder, error))) {
        return {};
    }
    // Unlike the check above, this does not follow links, so a dangling link is also found and
    // moved.
    if (fs::exists(fs::symlink_status(folder, error))) {
        fs::path aside = folder;
        aside += ".moved-aside-" + TimeBasedEpochGenerator::shared().v7().toString();
        if (const auto moveError = moveWithoutReplacing(folder, aside)) {
            return moveError;
        }
        debugLog("Moved " + folder.string() + " aside to " + aside.string() +
                 ": the queue's folder belongs there");
    }
    return createPrivateDirectories(folder);
}

}  // namespace didedor
