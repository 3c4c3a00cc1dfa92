#pragma once

#include "crashreporter/image/elf_image.h"
#include "crashreporter/image/macho_image.h"
#include "crashreporter/image/macho_symtab.h"

#include <atomic>
#include <cstdint>

// One loaded image as the image list keeps it: a Mach-O or an ELF record behind one set of
// format-neutral accessors, so that symbolication, unwinding and the report writer work on
// either. Records are built in normal context; the accessors are async-signal-safe.

enum klcrash_async_image_format : uint32_t {
    KLCRASH_ASYNC_IMAGE_MACHO = 1,
    KLCRASH_ASYNC_IMAGE_ELF = 2,
};

struct klcrash_async_image_list_node;

struct klcrash_async_image {
    klcrash_async_image_format format;
    union {
        klcrash_async_macho macho;
        klcrash_async_elf elf;
    };
    // The node a reader reached this record through, so that a walk can continue from it.
    std::atomic<klcrash_async_image_list_node*> list_node;
};

/// Reads the image at header_address, choosing the reader by its magic number. Statuses are
/// those of the format's reader; an unreadable header gives KLCRASH_EINTERNAL.
klcrash_error_t klcrash_async_image_init(klcrash_async_image* image, klcrash_async_task_t task,
                                         const char* name, uint64_t header_address);
void klcrash_async_image_free(klcrash_async_image* image);

uint64_t klcrash_async_image_header_address(const klcrash_async_image* image);
uint64_t klcrash_async_image_text_size(const klcrash_async_image* image);
const char* klcrash_async_image_name(const klcrash_async_image* image);
bool klcrash_async_image_contains_address(const klcrash_async_image* image, uint64_t address);

/// Copies the image's identifier (Mach-O LC_UUID, ELF build id) and returns its length; 0 when
/// the image has none. The buffer holds klcrash_async_elf_build_id_max bytes.
uint32_t klcrash_async_image_uuid(const klcrash_async_image* image,
                                  uint8_t uuid[klcrash_async_elf_build_id_max]);

/// CPU type and subtype in the Mach numbering the report format uses (-1: unknown machine).
int32_t klcrash_async_image_cpu_type(const klcrash_async_image* image);
int32_t klcrash_async_image_cpu_subtype(const klcrash_async_image* image);

klcrash_error_t klcrash_async_image_find_symbol_by_pc(const klcrash_async_image* image, uint64_t pc,
                                                      klcrash_async_found_symbol_cb callback, void* context);
klcrash_error_t klcrash_async_image_find_symbol_by_name(const klcrash_async_image* image, const char* name,
                                                        uint64_t* address);
