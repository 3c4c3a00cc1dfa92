/*
 * Empties rows and stack lines together; clearing needs a non-null cache, while the stack accessor
 * accepts null.
 */
#include "crashreporter/unwind/unwind_cache.h"

void klcrash_async_unwind_cache_clear(klcrash_async_unwind_cache* cache) {
    cache->rows.clear();
    klcrash_async_read_cache_clear(&cache->stack);
}

klcrash_async_read_cache* klcrash_async_unwind_cache_stack(klcrash_async_unwind_cache* cache) {
    return cache != nullptr ? &cache->stack : nullptr;
}
