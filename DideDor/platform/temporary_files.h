// Names of the temporary files that atomic writes rename into place, and the sweep of those left
// behind by writers that died mid-write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace didedor {

// The mkstemp pattern for a temporary of `target`, owned by this process.
std::string temporaryPatternFor(const std::filesystem::path& target);

}  // namespace didedor
