/*
 * Runs readelf through the shell and cuts the build id out of its output, giving an empty string
 * when the command can't start or prints no id.
 */
#include "tests/crashreporter/support/readelf_build_id.h"

#include <array>
#include <cstdio>

namespace klcrash::test {

std::string readelf_build_id(const std::string& path) {
    const std::string command = "readelf -n '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    std::array<char, 512> chunk{};
    while (fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
        output += chunk.data();
    }
    pclose(pipe);
    const std::string marker = "Build ID: ";
    const size_t at = output.find(marker);
    // For "Build ID: abcd" at position 0 the newline is at 14, so the length is 14 - 0 - 10 = 4.
    return at == std::string::npos
               ? std::string()
               : output.substr(at + marker.size(), output.find('\n', at) - at - marker.size());
}

}  // namespace klcrash::test
