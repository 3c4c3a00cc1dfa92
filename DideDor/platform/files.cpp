#include "DideDor/platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace didedor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp-";

std::error_code lastError() {
    return {errno, std::generic_category()};
}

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

std::error_code publish(const fs::path& temporary, const fs::path& file, WriteMode mode) {
    if (mode == WriteMode::replace) {
        return ::rename(temporary.c_str(), file.c_str()) == 0 ? std::error_code() : lastError();
    }
    return moveWithoutReplacing(temporary, file);
}

}  // namespace

std::error_code writeFileAtomically(const fs::path& file, std::string_view bytes, WriteMode mode) {
    std::string pattern = (file.parent_path() / kTemporaryPrefix).string();
    pattern += file.filename().string();
    pattern += "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    const fs::path temporary(name.data());
    std::error_code error = writeAll(fd, bytes);
    if (!error && ::fchmod(fd, 0644) != 0) {
        error = lastError();
    }
    if (!error && ::fsync(fd) != 0) {
        error = lastError();
    }
    if (::close(fd) != 0 && !error) {
        error = lastError();
    }
    if (!error) {
        error = publish(temporary, file, mode);
    }
    if (error) {
        ::unlink(temporary.c_str());
    }
    return error;
}

std::error_code readWholeFile(const fs::path& file, std::string& bytes, size_t maxBytes) {
    bytes.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    char buffer[16384];
    std::error_code error;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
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
        if (static_cast<size_t>(count) > maxBytes - bytes.size()) {
            error = std::make_error_code(std::errc::file_too_large);
            break;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    if (error) {
        bytes.clear();
    }
    return error;
}

std::error_code moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return lastError();
    }
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target as well.
    struct stat status {};
    if (::lstat(from.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) {
            return lastError();
        }
        ::unlink(from.c_str());
        return {};
    }
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(to, ignored))) {
        return std::make_error_code(std::errc::file_exists);
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

bool isTemporaryFileName(std::string_view name) {
    return name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
}

void removeTemporaryFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (isTemporaryFileName(entry->path().filename().string())) {
            std::error_code ignored;
            fs::remove(entry->path(), ignored);
        }
    }
}

}  // namespace didedor
