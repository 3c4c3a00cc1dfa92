// A private data home for one benchmark run, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "DideDor/platform/app_info.h"

namespace didedor::bench {

class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "didedor-bench-XXXXXX").string();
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
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace didedor::bench
