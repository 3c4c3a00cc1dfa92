// File primitives of the SDK's persisted state. Writes go to a temporary file in the target's
// folder, are flushed to disk and then renamed over the target, and the folder itself is flushed
// after the rename, so that a crash, a kill or a power loss at any moment leaves either the old
// file or the new one, never a torn one or a lost name. Every file and folder the SDK creates is
// readable by its user only (0600 and 0700): the key store holds identities.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace didedor {

enum class WriteMode { replace, keepExisting };

// keepExisting fails with errc::file_exists when the target exists; nothing is overwritten.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                    WriteMode mode = WriteMode::replace);

struct NamedContents {
    std::string name;
    std::string_view bytes;
};

// Writes several files into one folder: each file is flushed on its own (never the whole file
// system, which may hold much that is not ours) and the folder once for all of them. One error per
// file, in order (empty on success); a failed file leaves nothing behind, the others are written
// all the same.
std::vector<std::error_code> writeFilesAtomically(const std::filesystem::path& folder,
                                                  std::span<const NamedContents> files, WriteMode mode);

// Creates the folder and its missing parents, each readable by this user only.
std::error_code createPrivateDirectories(const std::filesystem::path& folder);

// No file the SDK keeps comes near this size: a larger one is damage or not ours, and reading it
// whole could exhaust the host's memory.
inline constexpr size_t kMaxReadBytes = size_t{64} << 20;

enum class SymlinkPolicy { follow, refuse };

// The whole file, or the error that stopped the read (errc::no_such_file_or_directory when absent,
// errc::file_too_large past maxBytes, errc::too_many_symbolic_link_levels for a link that is
// refused, errc::is_a_directory for a folder and errc::not_supported for anything else that is
// not a regular file; bytes is then empty). A named pipe or a device never blocks the read.
std::error_code readWholeFile(const std::filesystem::path& file, std::string& bytes,
                              size_t maxBytes = kMaxReadBytes, SymlinkPolicy links = SymlinkPolicy::follow);

// Deletes one file by its name; needs no file descriptor, so it works when the process has none
// left. errc::no_such_file_or_directory when it is already gone.
std::error_code removeFile(const std::filesystem::path& file);

// Flushes a folder's entries (names created, renamed or deleted in it) to disk.
std::error_code syncFolder(const std::filesystem::path& folder);

// Renames without ever replacing an existing target (errc::file_exists then).
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace didedor
