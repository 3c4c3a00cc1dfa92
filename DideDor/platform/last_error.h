// The error that the last failed system call left in errno.
#pragma once

#include <cerrno>
#include <system_error>

namespace didedor {

inline std::error_code lastError() {
    return {errno, std::generic_category()};
}

}  // namespace didedor
