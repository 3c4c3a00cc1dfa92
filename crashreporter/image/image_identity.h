#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Who a loaded ELF image is, as symbol servers know it: its path, where it sits in memory and
// the debug id derived from its build id. Both the crash reporter and the analytics SDK's error
// reports name images through these functions, so an image gets the same debug id whichever
// road reports it. Normal context only (allocates and takes a lock).

struct klcrash_image_identity {
    std::string path;           // the main program's is /proc/self/exe resolved
    uint64_t load_address = 0;  // the lowest loaded segment, i.e. the ELF header in memory
    uint64_t link_address = 0;  // that segment's link-time address (0 for PIE and libraries)
    uint64_t size = 0;          // from the lowest loaded segment to the end of the highest
    std::string debug_id;       // "" when the image carries no build id
};

/// The debug id of a build id: its first 16 bytes (zero-padded when shorter) as an upper-case
/// 8-4-4-4-12 UUID, the first three groups read little-endian as the GUID layout symbol tools
/// expect for ELF. "" for an empty build id.
std::string klcrash_debug_id_from_build_id(const uint8_t* build_id, size_t length);

/// Every loaded image, in the loader's order. The list is cached and read again only when the
/// loader reports that images were added or removed since the last read.
std::vector<klcrash_image_identity> klcrash_loaded_image_identities();

/// The loaded image whose segments contain address, from the same cache.
std::optional<klcrash_image_identity> klcrash_image_identity_of_address(uint64_t address);
