#pragma once

#include <string>

namespace klcrash::test {

/// What `readelf -n` says the build id of a file is, as lower-case hex; empty when it has none.
std::string readelf_build_id(const std::string& path);

}  // namespace klcrash::test
