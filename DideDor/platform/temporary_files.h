// Names of the temporary files that atomic writes rename into place, and the sweep of those left
// behind by writers that died mid-write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace didedor {

// The mkstemp pattern for a temporary of `target`, owned by this process.
std::string temporaryPatternFor(const std::filesystem::path& target);

// Temporaries are named ".tmp-<pid>-<target>-<random>". removeTemporaryFiles sweeps only those
// whose writer is gone: its process no longer runs, or it is this process's id but the file is
// older than this process (an earlier holder of the same id). A temporary another thread or
// another live process is about to rename stays.
bool isTemporaryFileName(std::string_view name);
void removeTemporaryFiles(const std::filesystem::path& folder);

}  // namespace didedor
