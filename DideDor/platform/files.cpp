/*
 * Implements durable file writes, bounded reads and non-replacing moves, reporting failures as
 * error codes. A write passes through stage, fsync, close and publish in that order, and the
 * folder is flushed once after the last file. The order matters: renaming before the contents are
 * flushed could leave a new name on missing data after a power loss. Descriptors are owned by
 * FileDescriptor, so early returns do not leak them.
 */
#include "DideDor/platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/file_descriptor.h"
#include "DideDor/platform/last_error.h"
#include "DideDor/platform/temporary_files.h"

namespace didedor {

namespace fs = std::filesystem;

namespace {

// write may accept fewer bytes than offered, so the accepted part is cut off and the rest offered
// again: of 10 bytes with 6 taken, 4 remain. An interrupted call is simply repeated.
std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// Both modes work within one folder, so the temporary file takes its final name in a single step
// and its contents are not copied.
std::error_code publish(const fs::path& temporary, const fs::path& file, WriteMode mode) {
    if (mode == WriteMode::replace) {
        return ::rename(temporary.c_str(), file.c_str()) == 0 ? std::error_code() : lastError();
    }
    return moveWithoutReplacing(temporary, file);
}

// A temporary file holding the bytes, not yet flushed; mkostemp creates it 0600.
struct Staged {
    fs::path temporary;
    FileDescriptor fd;
    std::error_code error;
};

Staged stage(const fs::path& target, std::string_view bytes) {
    std::string name = temporaryPatternFor(target);
    // mkostemp fills in the pattern in place, so name is the real path only after it succeeds.
    Staged staged{{}, FileDescriptor(::mkostemp(name.data(), O_CLOEXEC)), {}};
    if (staged.fd.get() < 0) {
        staged.error = lastError();
        return staged;
    }
    // Set only once the file exists; until then the empty path tells discard that there is nothing
    // to unlink.
    staged.temporary = name;
    staged.error = writeAll(staged.fd.get(), bytes);
    return staged;
}

// Can follow an earlier close, because FileDescriptor forgets its number on closing and a second
// close does nothing.
void discard(Staged& staged) {
    staged.fd.close();
    if (!staged.temporary.empty()) {
        ::unlink(staged.temporary.c_str());
    }
}

}  // namespace

std::vector<std::error_code> writeFilesAtomically(const fs::path& folder,
                                                  std::span<const NamedContents> files, WriteMode mode) {
    std::vector<std::error_code> errors(files.size());
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) {
        errors.assign(files.size(), lastError());
        return errors;
    }
    // One file at a time, so that a batch holds two descriptors however many files it writes.
    for (size_t index = 0; index < files.size(); ++index) {
        const fs::path target = folder / files[index].name;
        Staged file = stage(target, files[index].bytes);
        std::error_code error = file.error;
        if (!error && ::fsync(file.fd.get()) != 0) {
            error = lastError();
        }
        // The descriptor is closed whatever happened before, but a close error counts only if no
        // earlier step failed, so the first cause is the one reported.
        if (const auto closeError = file.fd.close(); !error) {
            error = closeError;
        }
        if (!error) {
            error = publish(file.temporary, target, mode);
        }
        if (error) {
            discard(file);
        }
        errors[index] = error;
    }
    // The renames are durable only once the folder is. A file already in place stays reported as
    // written even if this fails: writing it again would leave two of it.
    if (::fsync(folderFd.get()) != 0) {
        debugLog("Could not flush folder " + folder.string() + " " + lastError().message());
    }
    return errors;
}

// The path needs a folder part: for a bare name parent_path() is empty and opening the folder
// fails. front() is valid because one file gives exactly one error.
std::error_code writeFileAtomically(const fs::path& file, std::string_view bytes, WriteMode mode) {
    const NamedContents contents{file.filename().string(), bytes};
    return writeFilesAtomically(file.parent_path(), std::span(&contents, 1), mode).front();
}

// Recurses up to the nearest existing folder, then creates downwards, since mkdir makes one level
// at a time. Folders already present keep their permissions.
std::error_code createPrivateDirectories(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return {};
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (const auto parentError = createPrivateDirectories(folder.parent_path())) {
            return parentError;
        }
    }
    // EEXIST is accepted because another thread or process may create the folder between the check
    // and this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return lastError();
    }
    return {};
}

std::error_code readWholeFile(const fs::path& file, std::string& bytes, size_t maxBytes,
                              SymlinkPolicy links) {
    bytes.clear();
    // Opening a named pipe without O_NONBLOCK waits for a writer that may never come.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == SymlinkPolicy::refuse ? O_NOFOLLOW : 0);
    FileDescriptor fd(::open(file.c_str(), flags));
    if (fd.get() < 0) {
        return lastError();
    }
    struct stat status {};
    // Checks the opened descriptor and not the path, so the file examined is the very one read
    // below.
    if (::fstat(fd.get(), &status) != 0) {
        return lastError();
    }
    if (!S_ISREG(status.st_mode)) {
        return std::make_error_code(S_ISDIR(status.st_mode) ? std::errc::is_a_directory
                                                            : std::errc::not_supported);
    }
    char buffer[16384];
    std::error_code error;
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = lastError();
            break;
        }
        if (count == 0) {
            break;
        }
        // bytes never grows past maxBytes, so the subtraction cannot wrap. With a limit of 20000
        // and 16384 bytes held, 3616 more fit and a read of 4000 fails; a file of exactly 20000
        // passes.
        if (static_cast<size_t>(count) > maxBytes - bytes.size()) {
            error = std::make_error_code(std::errc::file_too_large);
            break;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
    if (error) {
        bytes.clear();
    }
    return error;
}

std::error_code removeFile(const fs::path& file) {
    return ::unlink(file.c_str()) == 0 ? std::error_code() : lastError();
}

std::error_code syncFolder(const fs::path& folder) {
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0 || ::fsync(folderFd.get()) != 0) {
        return lastError();
    }
    return {};
}

std::error_code moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // EINVAL and ENOSYS mean that the file system or kernel lacks the flag; other errors, an
    // existing target among them, are final.
    if (errno != EINVAL && errno != ENOSYS) {
        return lastError();
    }
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target as well.
    struct stat status {};
    // Folders cannot be hard-linked, so they take the path below. lstat looks at a symbolic link
    // itself, not at what it points to.
    if (::lstat(from.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) {
            return lastError();
        }
        ::unlink(from.c_str());
        return {};
    }
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link at the target also counts as
    // existing.
    if (fs::exists(fs::symlink_status(to, ignored))) {
        return std::make_error_code(std::errc::file_exists);
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

}  // namespace didedor
