// Making sure a queue's folder is there to write into.
#pragma once

#include <filesystem>
#include <system_error>

namespace didedor {

// Creates the folder (user-only) where it is missing. Anything else standing where the folder
// belongs (a file, a link that leads to no folder) is renamed aside to "<folder>.moved-aside-<uuid>"
// first, and the debug log says so: it may be someone's, so it is not deleted.
std::error_code prepareQueueFolder(const std::filesystem::path& folder);

}  // namespace didedor
