// Records the files the calling thread opens (or whose link it reads), and the flushes to disk it
// asks for, while a CallerFileAccess lives. The test program that links caller_file_access.cpp
// stands in front of the C library's open, fopen, opendir, readlink, fsync and syncfs functions,
// so every file access of the SDK, the C++ library and the C library's public calls passes
// through it; other threads are not recorded.
#pragma once

#include <string>
#include <vector>

namespace didedor::testing {

class CallerFileAccess {
public:
    CallerFileAccess();
    ~CallerFileAccess();
    CallerFileAccess(const CallerFileAccess&) = delete;
    CallerFileAccess& operator=(const CallerFileAccess&) = delete;

    // The paths accessed on this thread so far, in order.
    const std::vector<std::string>& paths() const { return paths_; }

    // The flushes asked for on this thread so far, in order: "fsync" or "syncfs".
    const std::vector<std::string>& flushes() const { return flushes_; }

    // Called by the stand-ins.
    static void record(const char* path);
    static void recordFlush(const char* call);

private:
    std::vector<std::string> paths_;
    std::vector<std::string> flushes_;
    CallerFileAccess* outer_;
};

}  // namespace didedor::testing
