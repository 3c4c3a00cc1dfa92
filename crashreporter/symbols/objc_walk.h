#pragma once

#include "crashreporter/symbols/objc_metadata.h"

// The parts of the Objective-C method walk, shared by its source files.
namespace klcrash::async::objc {

struct Walk {
    const klcrash_async_macho* image;
    klcrash_async_symbol_cache* cache;
    klcrash_async_objc_found_method_cb visit;
    void* context;
};

/// Maps the image's Objective-C 2 sections into the cache unless they are already mapped.
klcrash_error_t load_sections(const klcrash_async_macho* image, klcrash_async_symbol_cache* cache);

/// Visits every method of the legacy (32-bit) runtime's module list; KLCRASH_ENOTFOUND when
/// the image has none.
klcrash_error_t enumerate_legacy(const Walk& walk);

/// Visits every method of the image's classes and categories.
klcrash_error_t enumerate_modern(const Walk& walk);

/// True when the mapped section holds [address, address + length).
bool holds(const klcrash_async_symbol_section& section, uint64_t address, uint64_t length);

/// Visits one method: builds the name's task string, calls the visitor, releases the string.
void visit_method(const Walk& walk, bool is_class_method, klcrash_async_macho_string* class_name,
                  uint64_t name_address, uint64_t imp);

}  // namespace klcrash::async::objc
