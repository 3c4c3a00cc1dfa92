#pragma once

#include <stdlib.h>
#include <filesystem>
#include <string>

namespace klcrash::test {

// A directory of its own under /tmp, removed with everything in it when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        char path[] = "/tmp/klcrash-test.XXXXXX";
        path_ = mkdtemp(path) != nullptr ? path : "";
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    /// Empty when no directory could be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace klcrash::test
