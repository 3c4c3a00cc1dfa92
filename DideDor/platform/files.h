// File primitives of the SDK's persisted state. Writes go to a temporary file in the target's
// folder, are flushed to disk and then renamed over the target, so that a crash or a kill at any
// moment leaves either the old file or the new one, never a torn one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace didedor {

enum class WriteMode { replace, keepExisting };

// keepExisting fails with errc::file_exists when the target exists; nothing is overwritten.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                    WriteMode mode = WriteMode::replace);

// The whole file, or the error that stopped the read (errc::no_such_file_or_directory when absent).
std::error_code readWholeFile(const std::filesystem::path& file, std::string& bytes);

// Renames without ever replacing an existing target (errc::file_exists then).
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Names of the temporaries that writeFileAtomically leaves behind when the process dies mid-write.
bool isTemporaryFileName(std::string_view name);
void removeTemporaryFiles(const std::filesystem::path& folder);

}  // namespace didedor
