/*
 * Copies a file's bytes unchanged into a string through its stream buffer.
 */
#include "crashreporter/platform/text_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

std::optional<std::string> klcrash_read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errno = ENOENT;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        errno = EIO;
        return std::nullopt;
    }
    // An empty file gives an empty string, not nullopt.
    return text.str();
}
