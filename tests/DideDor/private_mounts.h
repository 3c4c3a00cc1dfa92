// A mount namespace of a test program's own, and small file systems mounted in it over a folder,
// for the tests of what the SDK does when a folder becomes read-only or full.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace didedor::testing {

inline bool writeProcFileForPrivateMounts(const char* path, const std::string& text) {
    std::ofstream file(path);
    return static_cast<bool>(file << text << std::flush);
}

// A mount namespace of this program's own. Root makes one at once; another user makes it inside a
// user namespace of its own, where it may mount too, mapped to itself so that its files keep their
// owner. To be entered before any thread starts, which a user namespace requires, so that every
// thread and child process of the program shares it: a program calls it once, in the initialiser
// of a constant at namespace scope.
inline bool enterPrivateMounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(::getuid());
        const std::string gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !writeProcFileForPrivateMounts("/proc/self/setgroups", "deny") ||
            !writeProcFileForPrivateMounts("/proc/self/uid_map", uid + " " + uid + " 1") ||
            !writeProcFileForPrivateMounts("/proc/self/gid_map", gid + " " + gid + " 1")) {
            return false;
        }
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A small file system of its own over a folder while it lives, made read-only or writable again
// on demand.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::filesystem::path folder) : folder_(std::move(folder)) {
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
        EXPECT_TRUE(mounted_) << errno;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    void remount(unsigned long flags) {
        ASSERT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | flags, nullptr), 0) << errno;
    }

private:
    const std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace didedor::testing
