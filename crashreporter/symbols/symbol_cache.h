#pragma once

#include "crashreporter/image/elf_symbols.h"
#include "crashreporter/image/macho_image.h"

#include <cstddef>
#include <cstdint>

// State kept across the frames of one report write so that consecutive lookups in the same
// image reuse its Objective-C section mappings and class data. Owned by the writer.

struct klcrash_async_symbol_section {
    klcrash_async_mobject mobj;
    bool mapped;
};

struct klcrash_async_symbol_cache {
    bool objc2_seen;                   // a complete Objective-C 2 pass happened: skip the legacy probe
    const klcrash_async_macho* image;  // whose sections are mapped below
    klcrash_async_symbol_section objc_const;
    klcrash_async_symbol_section objc_const_ax;
    klcrash_async_symbol_section objc_methlist;
    klcrash_async_symbol_section objc_selrefs;
    klcrash_async_symbol_section class_list;
    klcrash_async_symbol_section category_list;
    klcrash_async_symbol_section objc_data;
    klcrash_async_symbol_section data;
    // The ELF image whose symbol tables were last checked readable.
    klcrash_async_elf_tables elf_tables;
    // Class data pointer -> read-only data address; reserved on first insert.
    size_t class_cache_size;
    uint64_t* class_keys;
    uint64_t* class_values;
};

klcrash_error_t klcrash_async_symbol_cache_init(klcrash_async_symbol_cache* cache);
void klcrash_async_symbol_cache_free(klcrash_async_symbol_cache* cache);

/// Releases the section mappings (the class cache stays).
void klcrash_async_symbol_cache_release_sections(klcrash_async_symbol_cache* cache);

/// The cached read-only data address of a class, or 0.
uint64_t klcrash_async_symbol_cache_lookup_class(const klcrash_async_symbol_cache* cache, uint64_t data);

/// Caches data -> read-only address in an empty slot; an occupied slot keeps its first key.
void klcrash_async_symbol_cache_insert_class(klcrash_async_symbol_cache* cache, uint64_t data,
                                             uint64_t read_only);
