#pragma once

#include "crashreporter/unwind/dwarf_cfi.h"
#include "crashreporter/unwind/dwarf_stream.h"

// The header every CIE and FDE starts with: a 32-bit length, or 0xFFFFFFFF and a 64-bit length,
// then the CIE id or CIE pointer of the same width.

namespace klcrash::async {

struct dwarf_entry_header {
    uint64_t content_address;  // just after the length field
    uint64_t length;           // bytes of content; 0 marks the end of an exception-frame section
    uint64_t id_address;       // of the CIE id / CIE pointer
    uint64_t id;
    bool is64;
};

/// Reads the header of the entry at `address`. With the header read, `content` is a stream over
/// the whole content, positioned after the id. KLCRASH_EINVAL when the entry does not fit the
/// reader's object; a zero length gives success with `length` 0 and no stream.
klcrash_error_t read_dwarf_entry_header(const klcrash_async_dwarf_frame_reader* reader, uint64_t address,
                                        dwarf_entry_header* header, klcrash_async_dwarf_opstream* content);

}  // namespace klcrash::async
