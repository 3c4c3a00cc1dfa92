#pragma once

#include "crashreporter/image/elf_image.h"
#include "crashreporter/image/macho_symtab.h"
#include "crashreporter/memory/mobject.h"

// Symbol lookups in an ELF image over its full symbol table (when mapped) and its dynamic
// one. Async-signal-safe.

// One symbol table checked readable for lookups.
struct klcrash_async_elf_open_table {
    klcrash_async_mobject symbols;
    klcrash_async_mobject strings;
    uint64_t count;  // 0 when the table is missing or unreadable
};

// An image's tables, opened once and kept while lookups stay in the same image.
struct klcrash_async_elf_tables {
    const klcrash_async_elf* image;
    klcrash_async_elf_open_table full;
    klcrash_async_elf_open_table dynamic;
};

void klcrash_async_elf_tables_open(klcrash_async_elf_tables* tables, const klcrash_async_elf* image);

/// The function or object symbol that holds pc in opened tables: the highest one whose
/// [value, value + size) holds it, else the highest label of size 0 at or below pc when no sized
/// symbol starts between the two. KLCRASH_ENOTFOUND for a pc outside all of them.
klcrash_error_t klcrash_async_elf_tables_find_symbol_by_pc(const klcrash_async_elf_tables* tables,
                                                           uint64_t pc,
                                                           klcrash_async_found_symbol_cb callback,
                                                           void* context);

/// As above over the image's own tables; the first of equal values wins, the full table being
/// searched before the dynamic one.
klcrash_error_t klcrash_async_elf_find_symbol_by_pc(const klcrash_async_elf* image, uint64_t pc,
                                                    klcrash_async_found_symbol_cb callback, void* context);

klcrash_error_t klcrash_async_elf_find_symbol_by_name(const klcrash_async_elf* image, const char* name,
                                                      uint64_t* address);
