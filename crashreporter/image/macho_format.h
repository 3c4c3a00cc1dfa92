/*
 * Plain structs and constants that the image and symbol readers copy raw image bytes into. Field
 * order and width must match the file exactly, and the static_asserts stop the build if padding
 * changes the size of a header, segment, section or symbol entry. Nothing here swaps bytes: the
 * readers pass multi-byte numbers through the image's byteorder before using them, while the magic
 * is compared as read.
 */
#pragma once

#include "crashreporter/memory/byteorder.h"

#include <cstdint>

// The on-disk layouts of the Mach-O structures the reader needs, in the image's byte order.
// Each comes in a 32-bit and a 64-bit form; macho_traits picks the pair for one image width.
namespace klcrash::async {

constexpr uint32_t macho_magic_32 = 0xFEEDFACE;
constexpr uint32_t macho_magic_64 = 0xFEEDFACF;
// The same magics as seen from a host of the other byte order: 0xFEEDFACE with its bytes reversed
// reads as 0xCEFAEDFE.
constexpr uint32_t macho_cigam_32 = 0xCEFAEDFE;
constexpr uint32_t macho_cigam_64 = 0xCFFAEDFE;

constexpr uint32_t lc_segment = 0x1;
constexpr uint32_t lc_symtab = 0x2;
constexpr uint32_t lc_dysymtab = 0xB;
constexpr uint32_t lc_segment_64 = 0x19;
constexpr uint32_t lc_uuid = 0x1B;

// Holds the 28 bytes both widths share. A 64-bit header has four more, so load commands start at
// header_size, not at sizeof(macho_header).
struct macho_header {
    uint32_t magic;
    int32_t cputype;
    int32_t cpusubtype;
    uint32_t filetype;
    uint32_t ncmds;
    uint32_t sizeofcmds;
    uint32_t flags;
};
static_assert(sizeof(macho_header) == 28);

struct load_command {
    uint32_t cmd;
    uint32_t cmdsize;
};

struct segment_command_32 {
    uint32_t cmd, cmdsize;
    char segname[16];
    uint32_t vmaddr, vmsize, fileoff, filesize;
    int32_t maxprot, initprot;
    uint32_t nsects, flags;
};
static_assert(sizeof(segment_command_32) == 56);

struct segment_command_64 {
    uint32_t cmd, cmdsize;
    char segname[16];
    uint64_t vmaddr, vmsize, fileoff, filesize;
    int32_t maxprot, initprot;
    uint32_t nsects, flags;
};
static_assert(sizeof(segment_command_64) == 72);

struct section_32 {
    char sectname[16];
    char segname[16];
    uint32_t addr, size;
    uint32_t offset, align, reloff, nreloc, flags, reserved1, reserved2;
};
static_assert(sizeof(section_32) == 68);

struct section_64 {
    char sectname[16];
    char segname[16];
    uint64_t addr, size;
    uint32_t offset, align, reloff, nreloc, flags, reserved1, reserved2, reserved3;
};
static_assert(sizeof(section_64) == 80);

struct symtab_command {
    uint32_t cmd, cmdsize, symoff, nsyms, stroff, strsize;
};

// Just the leading fields of the command, 24 bytes here, so a size check against this struct
// covers no later field.
struct dysymtab_command {
    uint32_t cmd, cmdsize, ilocalsym, nlocalsym, iextdefsym, nextdefsym;
};

#pragma pack(push, 4)
struct nlist_32 {
    uint32_t n_strx;
    uint8_t n_type, n_sect;
    uint16_t n_desc;
    uint32_t n_value;
};
struct nlist_64 {
    uint32_t n_strx;
    uint8_t n_type, n_sect;
    uint16_t n_desc;
    uint64_t n_value;
};
#pragma pack(pop)
static_assert(sizeof(nlist_32) == 12);
static_assert(sizeof(nlist_64) == 16);

struct macho_traits_32 {
    using segment = segment_command_32;
    using section = section_32;
    using nlist = nlist_32;
    static constexpr uint32_t segment_command = lc_segment;
};

// Keeping the command number beside its layouts means a search for one width cannot parse the
// other width's segment commands.
struct macho_traits_64 {
    using segment = segment_command_64;
    using section = section_64;
    using nlist = nlist_64;
    static constexpr uint32_t segment_command = lc_segment_64;
};

}  // namespace klcrash::async
