// A private data home for one benchmark run, removed afterwards. It lies in the user's own data
// folder, so the queue's files are written to the disk the program writes them to (the system's
// temporary folder may well be memory, where flushes and deletions cost next to nothing).
#pragma once

#include <linux/magic.h>
#include <stdlib.h>
#include <sys/statfs.h>

#include <filesystem>
#include <optional>
#include <string>

#include "DideDor/platform/app_info.h"

namespace didedor::bench {

class BenchFolder {
public:
    BenchFolder() {
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (dataHome != nullptr) {
            previousDataHome_ = dataHome;
        }
        const std::filesystem::path root =
            dataHome != nullptr && *dataHome != '\0'
                ? std::filesystem::path(dataHome)
                : std::filesystem::path(home != nullptr ? home : "/tmp") / ".local/share";
        std::filesystem::create_directories(root);
        std::string pattern = (root / "didedor-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
        DideDorAppInfo info;
        info.identifier = "org.tavlen.sdk-bench";
        setAppInfo(info);
    }
    ~BenchFolder() {
        // A worker or a late answer may still add a file while the folder is emptied, which
        // makes one pass fail; a few more clear what it left.
        std::error_code error;
        for (int pass = 0; pass < 5; ++pass) {
            std::filesystem::remove_all(path_, error);
            if (!error) {
                break;
            }
        }
        if (previousDataHome_) {
            ::setenv("XDG_DATA_HOME", previousDataHome_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The kind of file system the folder is on, for the benchmark's report.
    std::string fileSystem() const {
        struct statfs status {};
        if (::statfs(path_.c_str(), &status) != 0) {
            return "unknown file system";
        }
        switch (static_cast<unsigned long>(status.f_type)) {
            case TMPFS_MAGIC:
                return "tmpfs";
            case EXT4_SUPER_MAGIC:
                return "ext4";
            case BTRFS_SUPER_MAGIC:
                return "btrfs";
            case XFS_SUPER_MAGIC:
                return "xfs";
            default:
                return "file system 0x" + std::to_string(static_cast<unsigned long>(status.f_type));
        }
    }

private:
    std::filesystem::path path_;
    std::optional<std::string> previousDataHome_;
};

}  // namespace didedor::bench
