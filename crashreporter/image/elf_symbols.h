#pragma once

#include "crashreporter/image/elf_image.h"
#include "crashreporter/image/macho_symtab.h"

// Symbol lookups in an ELF image over its full symbol table (when mapped) and its dynamic
// one. Async-signal-safe.

/// The nearest function or object symbol at or below pc; the first of equal values wins, the
/// full table being searched before the dynamic one.
klcrash_error_t klcrash_async_elf_find_symbol_by_pc(const klcrash_async_elf* image, uint64_t pc,
                                                    klcrash_async_found_symbol_cb callback, void* context);

klcrash_error_t klcrash_async_elf_find_symbol_by_name(const klcrash_async_elf* image, const char* name,
                                                      uint64_t* address);
