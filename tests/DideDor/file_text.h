// The whole of a file the SDK wrote; the test fails when it cannot be read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DideDor/platform/files.h"

namespace didedor::testing {

inline std::string fileText(const std::filesystem::path& file) {
    std::string bytes;
    EXPECT_FALSE(readWholeFile(file, bytes)) << file;
    return bytes;
}

}  // namespace didedor::testing
