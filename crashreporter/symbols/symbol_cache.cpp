/*
 * Keeps an image's section mappings and a table from class data pointers to read-only data
 * addresses, so repeated lookups avoid mapping and reading again. Init must run first, since the
 * other calls rely on its zeroed flags and pointers. Sections are dropped when another image is
 * loaded, while the table lasts until free.
 */
#include "crashreporter/symbols/symbol_cache.h"

#include "crashreporter/memory/async_bytes.h"

#include <sys/mman.h>

namespace {

constexpr size_t class_cache_entries = 1024;
// Keys and values share one mapping, the keys in the first half: 2 * 1024 * 8 = 16384 bytes.
constexpr size_t class_cache_bytes = 2 * class_cache_entries * sizeof(uint64_t);

// Needs a nonzero class_cache_size. Data pointers 4096 bytes apart share a slot: 0x1008 and 0x2008
// both give 2.
size_t slot(const klcrash_async_symbol_cache* cache, uint64_t data) {
    return (data >> 2) % cache->class_cache_size;
}

}  // namespace

klcrash_error_t klcrash_async_symbol_cache_init(klcrash_async_symbol_cache* cache) {
    klcrash_async_fill_bytes(cache, 0, sizeof(*cache));
    return KLCRASH_ESUCCESS;
}

void klcrash_async_symbol_cache_release_sections(klcrash_async_symbol_cache* cache) {
    klcrash_async_symbol_section* const all[] = {
        &cache->objc_const,    &cache->objc_const_ax, &cache->class_list, &cache->category_list,
        &cache->objc_methlist, &cache->objc_selrefs,  &cache->objc_data,  &cache->data,
    };
    for (klcrash_async_symbol_section* section : all) {
        if (section->mapped) {
            klcrash_async_mobject_free(&section->mobj);
            section->mapped = false;
        }
    }
    // Makes the next load_sections map afresh, even for the same image.
    cache->image = nullptr;
}

void klcrash_async_symbol_cache_free(klcrash_async_symbol_cache* cache) {
    klcrash_async_symbol_cache_release_sections(cache);
    if (cache->class_keys != nullptr) {
        munmap(cache->class_keys, class_cache_bytes);
    }
    cache->class_keys = nullptr;
    cache->class_values = nullptr;
    // A size of 0 makes lookups miss, and the null key pointer lets a later insert reserve a new
    // table.
    cache->class_cache_size = 0;
}

uint64_t klcrash_async_symbol_cache_lookup_class(const klcrash_async_symbol_cache* cache, uint64_t data) {
    if (cache->class_cache_size == 0) {
        return 0;
    }
    const size_t index = slot(cache, data);
    // The key is compared because another pointer may own the slot; that counts as a miss.
    return cache->class_keys[index] == data ? cache->class_values[index] : 0;
}

void klcrash_async_symbol_cache_insert_class(klcrash_async_symbol_cache* cache, uint64_t data,
                                             uint64_t read_only) {
    if (cache->class_keys == nullptr) {
        // A fresh anonymous mapping, not the heap: this runs inside the crash handler.
        void* memory =
            mmap(nullptr, class_cache_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            // Without a table lookups keep missing, and the caller works out each address from the
            // task again.
            return;
        }
        cache->class_keys = static_cast<uint64_t*>(memory);
        cache->class_values = cache->class_keys + class_cache_entries;
        cache->class_cache_size = class_cache_entries;
    }
    const size_t index = slot(cache, data);
    // Anonymous memory starts zeroed, so a key of 0 marks a free slot.
    if (cache->class_keys[index] == 0) {
        cache->class_keys[index] = data;
        cache->class_values[index] = read_only;
    }
}
