#pragma once

#include "crashreporter/image/macho_image.h"

// Reads an image's symbol table in place through its __LINKEDIT segment, and finds the
// nearest symbol at or below an address or a symbol by name. Async-signal-safe.
struct klcrash_async_macho_symtab_reader {
    const klcrash_async_macho* image;
    klcrash_async_macho_segment linkedit;
    const void* symtab;
    uint32_t nsyms;
    const void* globals;
    uint32_t nglobals;
    const void* locals;
    uint32_t nlocals;
    const char* strtab;
    uint32_t strsize;
};

struct klcrash_async_macho_symtab_entry {
    uint32_t n_strx;
    uint8_t n_type;
    uint8_t n_sect;
    uint16_t n_desc;
    uint64_t n_value;
    uint64_t normalized_value;  // n_value with bit 0 set for Thumb definitions
};

/// Receives a symbol's task address and its NUL-terminated name.
using klcrash_async_found_symbol_cb = void (*)(uint64_t address, const char* name, void* context);

klcrash_error_t klcrash_async_macho_symtab_reader_init(klcrash_async_macho_symtab_reader* reader,
                                                       const klcrash_async_macho* image);
klcrash_async_macho_symtab_entry klcrash_async_macho_symtab_reader_read(
    const klcrash_async_macho_symtab_reader* reader, const void* table, uint32_t index);
/// The name at n_strx when every byte up to its NUL lies in __LINKEDIT, else null.
const char* klcrash_async_macho_symtab_reader_symbol_name(const klcrash_async_macho_symtab_reader* reader,
                                                          uint32_t n_strx);
void klcrash_async_macho_symtab_reader_free(klcrash_async_macho_symtab_reader* reader);

klcrash_error_t klcrash_async_macho_find_symbol_by_name(const klcrash_async_macho* image, const char* name,
                                                        uint64_t* address);
klcrash_error_t klcrash_async_macho_find_symbol_by_pc(const klcrash_async_macho* image, uint64_t pc,
                                                      klcrash_async_found_symbol_cb callback, void* context);
