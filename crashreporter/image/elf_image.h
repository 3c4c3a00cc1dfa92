#pragma once

#include "crashreporter/memory/async_error.h"
#include "crashreporter/memory/task_memory.h"

#include <cstddef>
#include <cstdint>

// An ELF image of our own process, read from its program headers in memory: the executable
// range, the build-id note (the image's UUID), the location of the unwind index
// (PT_GNU_EH_FRAME) and the dynamic symbol table. When the image's file is at hand, its full
// symbol table (.symtab, which static functions appear in) is mapped read-only at
// initialisation, so that crash-time lookups read it in place. Initialisation runs in normal
// context; everything else is async-signal-safe.

constexpr size_t klcrash_async_elf_build_id_max = 32;

// One symbol table: entries and their string table, both at local addresses.
struct klcrash_async_elf_symbols {
    uint64_t symtab_address;
    uint64_t count;
    uint64_t strtab_address;
    uint64_t strtab_size;
};

struct klcrash_async_elf {
    klcrash_async_task_t task;
    uint64_t header_address;
    int64_t load_bias;  // added to the file's virtual addresses
    char* name;
    uint16_t machine;
    uint64_t text_size;  // header_address up to the end of the last executable segment
    uint8_t build_id[klcrash_async_elf_build_id_max];
    uint32_t build_id_length;
    uint64_t eh_frame_hdr_address;  // 0 when the image has no unwind index
    uint64_t eh_frame_hdr_size;
    klcrash_async_elf_symbols dynamic_symbols;
    klcrash_async_elf_symbols file_symbols;  // count 0 when the file or its .symtab is missing
    void* file_mapping;
    uint64_t file_mapping_length;
};

/// Reads the image whose ELF header is at header_address. KLCRASH_EINVAL for anything but a
/// native-endian ELF of our word size with an executable segment.
klcrash_error_t klcrash_async_elf_init(klcrash_async_elf* image, klcrash_async_task_t task, const char* name,
                                       uint64_t header_address);
void klcrash_async_elf_free(klcrash_async_elf* image);

bool klcrash_async_elf_contains_address(const klcrash_async_elf* image, uint64_t address);

/// Maps the .symtab of the image's file when the file is the one loaded (same build id).
/// Normal context only; a missing file or table leaves file_symbols empty.
void klcrash_async_elf_map_file_symbols(klcrash_async_elf* image);
