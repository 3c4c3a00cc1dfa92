// File primitives of the SDK's persisted state. Writes go to a temporary file in the target's
// folder, are flushed to disk and then renamed over the target, so that a crash or a kill at any
// moment leaves either the old file or the new one, never a torn one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace didedor {

enum class WriteMode { replace, keepExisting };

// keepExisting fails with errc::file_exists when the target exists; nothing is overwritten.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                    WriteMode mode = WriteMode::replace);

// No file the SDK keeps comes near this size: a larger one is damage or not ours, and reading it
// whole could exhaust the host's memory.
inline constexpr size_t kMaxReadBytes = size_t{64} << 20;

// The whole file, or the error that stopped the read (errc::no_such_file_or_directory when absent,
// errc::file_too_large past maxBytes; bytes is then empty).
std::error_code readWholeFile(const std::filesystem::path& file, std::string& bytes,
                              size_t maxBytes = kMaxReadBytes);

// Renames without ever replacing an existing target (errc::file_exists then).
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Names of the temporaries that writeFileAtomically leaves behind when the process dies mid-write.
bool isTemporaryFileName(std::string_view name);
void removeTemporaryFiles(const std::filesystem::path& folder);

}  // namespace didedor
