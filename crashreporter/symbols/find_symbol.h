#pragma once

#include "crashreporter/image/image.h"
#include "crashreporter/symbols/symbol_cache.h"

// Names a program counter inside an image by the strategies a report asks for.
// Async-signal-safe.

enum klcrash_async_symbol_strategy : uint32_t {
    KLCRASH_ASYNC_SYMBOL_STRATEGY_NONE = 0,
    KLCRASH_ASYNC_SYMBOL_STRATEGY_SYMBOL_TABLE = 1,
    KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC = 2,
    KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL = 3,
};

constexpr size_t klcrash_async_symbol_name_size = 256;  // 255 characters and a NUL

/// Calls callback once with the start address and name of the nearest symbol or method at or
/// below pc, the higher of the two when both strategies find one (the method on a tie).
/// KLCRASH_ENOTFOUND when no requested strategy finds anything. Objective-C metadata exists
/// only in Mach-O images.
klcrash_error_t klcrash_async_find_symbol(const klcrash_async_image* image, uint32_t strategy,
                                          klcrash_async_symbol_cache* cache, uint64_t pc,
                                          klcrash_async_found_symbol_cb callback, void* context);
