// Reading an image's build id the way the binutils do, independently of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace didedor {

// The image's build id as the binutils see it in the file, turned into a debug id here so the
// test does not lean on the code it checks.
inline std::string debugIdOfFile(const std::string& path) {
    const std::string command = "readelf -n '" + path + "'";
    const std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::array<char, 512> line{};
    std::string hex;
    while (pipe && fgets(line.data(), line.size(), pipe.get()) != nullptr) {
        const std::string text(line.data());
        if (const size_t at = text.find("Build ID: "); at != std::string::npos) {
            hex = text.substr(at + 10, 40);
        }
    }
    EXPECT_EQ(hex.size(), 40U) << path;
    const auto byte = [&](int index) { return hex.substr(static_cast<size_t>(index) * 2, 2); };
    std::string id = byte(3) + byte(2) + byte(1) + byte(0) + "-" + byte(5) + byte(4) + "-" + byte(7) +
                     byte(6) + "-" + byte(8) + byte(9) + "-";
    for (int index = 10; index < 16; ++index) {
        id += byte(index);
    }
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
    return id;
}

}  // namespace didedor
