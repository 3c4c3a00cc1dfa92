// A private $XDG_DATA_HOME for one test, removed afterwards, with the app identifier set.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "DideDor/platform/app_info.h"

namespace didedor::testing {

inline constexpr char kTestAppIdentifier[] = "org.tavlen.sdk-test";

// The environment variable and the app info belong to the whole process, so two of these alive at
// once would overwrite each other's settings.
class TempDataHome {
public:
    TempDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "didedor-test-XXXXXX").string();
        // mkdtemp creates the directory and writes its real name over the six X characters, so
        // pattern holds the path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
        }
        path_ = pattern;
        ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
        DideDorAppInfo info;
        info.identifier = kTestAppIdentifier;
        info.shortVersion = "2.1.0";
        info.build = "210";
        setAppInfo(info);
    }
    ~TempDataHome() {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        ::unsetenv("XDG_DATA_HOME");
    }
    // A copy would delete the directory while the other object still uses it.
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path base() const { return path_ / kTestAppIdentifier; }

private:
    std::filesystem::path path_;
};

}  // namespace didedor::testing
