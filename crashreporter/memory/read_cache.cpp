/*
 * Serves small reads from cached copies of aligned memory lines. A read that fits in one line
 * looks for that line, loads it on a miss and copies from it; other reads go straight to the task.
 * Clear must run before the first read, because lookups rely on each line's filled flag.
 */
#include "crashreporter/memory/read_cache.h"

#include "crashreporter/memory/async_bytes.h"

namespace {

using Line = klcrash_async_read_cache::line;

const Line* line_holding(const klcrash_async_read_cache* cache, uint64_t line_address) {
    for (const Line& line : cache->lines) {
        if (line.filled && line.address == line_address) {
            return &line;
        }
    }
    return nullptr;
}

// Reads the line in place of the oldest; null when it cannot be read whole.
const Line* read_line(klcrash_async_read_cache* cache, klcrash_async_task_t task, uint64_t line_address) {
    Line& line = cache->lines[cache->oldest];
    // Marked empty on failure, so that whatever a failed read left in the bytes is not served as
    // the old line.
    line.filled =
        klcrash_async_task_read(task, line_address, 0, line.bytes, sizeof line.bytes) == KLCRASH_ESUCCESS;
    if (!line.filled) {
        return nullptr;
    }
    line.address = line_address;
    // Advances only after a success; a failed load leaves its emptied slot next in turn.
    cache->oldest = (cache->oldest + 1) % klcrash_async_read_cache::line_count;
    return &line;
}

}  // namespace

void klcrash_async_read_cache_clear(klcrash_async_read_cache* cache) {
    for (Line& line : cache->lines) {
        line.filled = false;
    }
    cache->oldest = 0;
}

klcrash_error_t klcrash_async_read_cache_read(klcrash_async_read_cache* cache, klcrash_async_task_t task,
                                              uint64_t address, void* destination, size_t length) {
    constexpr uint64_t line_size = klcrash_async_read_cache::line_size;
    const uint64_t line_address = address & ~(line_size - 1);
    const uint64_t in_line = address - line_address;
    // A read of 8 bytes at 0x1ffc has only 4 left in its line, so it bypasses the cache.
    if (cache == nullptr || length > line_size - in_line) {
        return klcrash_async_task_read(task, address, 0, destination, length);
    }
    const Line* line = line_holding(cache, line_address);
    if (line == nullptr && (line = read_line(cache, task, line_address)) == nullptr) {
        return klcrash_async_task_read(task, address, 0, destination, length);
    }
    klcrash_async_copy_bytes(destination, line->bytes + in_line, length);
    return KLCRASH_ESUCCESS;
}
