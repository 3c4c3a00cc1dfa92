#pragma once

#include <cstdint>

// Status of every crash-time operation. The numbers are stable: reports and logs carry them.
enum klcrash_error_t : int32_t {
    KLCRASH_ESUCCESS = 0,
    KLCRASH_EUNKNOWN = 1,
    KLCRASH_OUTPUT_ERR = 2,
    KLCRASH_ENOMEM = 3,
    KLCRASH_ENOTSUP = 4,
    KLCRASH_EINVAL = 5,
    KLCRASH_EINTERNAL = 6,
    KLCRASH_EACCESS = 7,
    KLCRASH_ENOTFOUND = 8,
    KLCRASH_EINVALID_DATA = 9,
};

/// A constant description of any status code, including codes outside the table.
const char* klcrash_async_error_text(int32_t code);

/// Adds a signed offset to an address. False when the sum would leave [0, 2^64); the result
/// pointer may be null when only the check is wanted.
bool klcrash_async_add_offset(uint64_t base, int64_t offset, uint64_t* result);
