#pragma once

#include <optional>
#include <string>

/// The whole contents of a small text file such as those under /proc and /sys; nothing, with
/// errno set, when it cannot be read.
std::optional<std::string> klcrash_read_text_file(const std::string& path);
