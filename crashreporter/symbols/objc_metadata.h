#pragma once

#include "crashreporter/symbols/macho_string.h"
#include "crashreporter/symbols/symbol_cache.h"

// Names a program counter from the Objective-C metadata stored in a Mach-O image: the method
// whose implementation is the nearest at or below it, with its class and selector.
// Async-signal-safe; the only allocation is the class cache's anonymous mapping.

/// Receives the method found: whether it is a class method, the class and method names as
/// task strings (read them before returning), and the implementation address.
using klcrash_async_objc_found_method_cb = void (*)(bool is_class_method,
                                                    klcrash_async_macho_string* class_name,
                                                    klcrash_async_macho_string* method_name, uint64_t imp,
                                                    void* context);

klcrash_error_t klcrash_async_objc_find_method(const klcrash_async_macho* image,
                                               klcrash_async_symbol_cache* cache, uint64_t pc,
                                               klcrash_async_objc_found_method_cb callback, void* context);
