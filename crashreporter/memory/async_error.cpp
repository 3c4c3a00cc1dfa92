/*
 * Supplies the status texts and the overflow-checked address arithmetic that the bounds checks of
 * memory objects build on. Both functions work from their arguments alone, allocate nothing and
 * hold no state.
 */
#include "crashreporter/memory/async_error.h"

const char* klcrash_async_error_text(int32_t code) {
    switch (code) {
        case KLCRASH_ESUCCESS:
            return "No error";
        case KLCRASH_EUNKNOWN:
            return "Unknown error";
        case KLCRASH_OUTPUT_ERR:
            return "Output file can not be opened (or written to)";
        case KLCRASH_ENOMEM:
            return "No memory available";
        case KLCRASH_ENOTSUP:
            return "Operation not supported";
        case KLCRASH_EINVAL:
            return "Invalid argument";
        case KLCRASH_EINTERNAL:
            return "Internal error";
        case KLCRASH_EACCESS:
            return "Access denied";
        case KLCRASH_ENOTFOUND:
            return "Not found";
        case KLCRASH_EINVALID_DATA:
            return "The input data is in an unknown or invalid format.";
        default:
            return "Unhandled error code";
    }
}

bool klcrash_async_add_offset(uint64_t base, int64_t offset, uint64_t* result) {
    uint64_t sum = 0;
    if (offset >= 0) {
        const auto magnitude = static_cast<uint64_t>(offset);
        // Compares with the room left above base, because the sum itself would wrap before it
        // could be tested.
        if (magnitude > UINT64_MAX - base) {
            return false;
        }
        sum = base + magnitude;
    } else {
        // Negating INT64_MIN overflows as a signed value, so take the magnitude unsigned.
        const uint64_t magnitude = ~static_cast<uint64_t>(offset) + 1;
        // A base of 16 accepts an offset of -16 and gives 0; -17 would fall below zero and is
        // refused.
        if (magnitude > base) {
            return false;
        }
        sum = base - magnitude;
    }
    // Reached only on success, so a refused sum leaves the caller's value as it was.
    if (result != nullptr) {
        *result = sum;
    }
    return true;
}
