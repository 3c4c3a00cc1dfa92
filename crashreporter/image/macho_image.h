#pragma once

#include "crashreporter/image/macho_format.h"
#include "crashreporter/memory/async_error.h"
#include "crashreporter/memory/byteorder.h"
#include "crashreporter/memory/mobject.h"

#include <cstdint>

// A Mach-O image read out of task memory without trusting it: header, load commands, segments
// and sections. Records are built in normal context (the name is copied to the heap); every
// other operation is async-signal-safe.
struct klcrash_async_macho {
    klcrash_async_task_t task;
    uint64_t header_address;
    int64_t vmaddr_slide;  // header_address - __TEXT vmaddr
    char* name;
    klcrash::async::macho_header header;  // as read, in the file's byte order
    uint32_t header_size;                 // 28 or 32
    uint32_t ncmds;
    klcrash_async_mobject load_commands;
    uint64_t text_vmaddr;
    uint64_t text_size;
    bool m64;
    const klcrash_async_byteorder* byteorder;
};

struct klcrash_async_macho_segment {
    klcrash_async_mobject mobj;
    uint64_t fileoff;
    uint64_t filesize;
};

klcrash_error_t klcrash_async_macho_init(klcrash_async_macho* image, klcrash_async_task_t task,
                                         const char* name, uint64_t header_address);
void klcrash_async_macho_free(klcrash_async_macho* image);

const klcrash_async_byteorder* klcrash_async_macho_byteorder(const klcrash_async_macho* image);
const klcrash::async::macho_header* klcrash_async_macho_header(const klcrash_async_macho* image);
uint32_t klcrash_async_macho_header_size(const klcrash_async_macho* image);
int32_t klcrash_async_macho_cpu_type(const klcrash_async_macho* image);
int32_t klcrash_async_macho_cpu_subtype(const klcrash_async_macho* image);

/// header_address <= address < header_address + text_size.
bool klcrash_async_macho_contains_address(const klcrash_async_macho* image, uint64_t address);

/// The load command after previous (the first for null), or null when the walk ends.
void* klcrash_async_macho_next_command(const klcrash_async_macho* image, void* previous);
void* klcrash_async_macho_next_command_type(const klcrash_async_macho* image, void* previous, uint32_t type);
void* klcrash_async_macho_find_command(const klcrash_async_macho* image, uint32_t type);

/// The first segment command of the image's width named segname, wholly inside the commands.
void* klcrash_async_macho_find_segment_cmd(const klcrash_async_macho* image, const char* segname);

klcrash_error_t klcrash_async_macho_map_segment(const klcrash_async_macho* image, const char* segname,
                                                klcrash_async_macho_segment* segment);
void klcrash_async_macho_segment_free(klcrash_async_macho_segment* segment);

klcrash_error_t klcrash_async_macho_map_section(const klcrash_async_macho* image, const char* segname,
                                                const char* sectname, klcrash_async_mobject* object);

/// The 16 bytes of the image's LC_UUID command; false when it has none.
bool klcrash_async_macho_uuid(const klcrash_async_macho* image, uint8_t uuid[16]);
