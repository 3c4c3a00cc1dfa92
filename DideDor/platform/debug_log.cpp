/*
 * Keeps the process-wide diagnostics switch and writes the lines it lets through straight to
 * standard error, unbuffered.
 */
#include "DideDor/platform/debug_log.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace didedor {

namespace {
// Relaxed order is enough: the flag guards no other data.
std::atomic<bool> debugEnabled{false};
}

void setDebugLogEnabled(bool enabled) {
    debugEnabled.store(enabled, std::memory_order_relaxed);
}

bool isDebugLogEnabled() {
    return debugEnabled.load(std::memory_order_relaxed);
}

void debugLog(std::string_view message) {
    if (!isDebugLogEnabled()) {
        return;
    }
    // One write per line keeps lines from different threads whole.
    std::string line = "[DideDor] ";
    line.append(message);
    line.push_back('\n');
    const char* cursor = line.data();
    size_t left = line.size();
    // write may take part of the line, so the loop resumes after the bytes taken; an error drops
    // the rest.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, cursor, left);
        if (written <= 0) {
            return;
        }
        cursor += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace didedor
