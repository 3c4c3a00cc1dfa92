/*
 * Looks up a pc in the binary search table of an exception-frame header, avoiding a walk over all
 * the entries. The header is mapped and decoded first, which yields the frame section's address,
 * the entry count and a pointer to the table. A binary search then picks the entry with the
 * closest start at or below the pc. The table pointer refers to the mapped object, so that object
 * is released only after the last table access.
 */
#include "crashreporter/unwind/eh_frame_index.h"

#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/memory/mobject.h"
#include "crashreporter/unwind/eh_pointer.h"

namespace {

constexpr uint8_t hdr_version = 1;
// Sorted (initial location, FDE address) pairs, each a signed 4-byte offset from the header.
constexpr uint8_t searchable_table_encoding = 0x3B;  // DW_EH_PE_datarel | DW_EH_PE_sdata4
constexpr uint64_t table_entry_size = 8;

struct index_header {
    uint64_t eh_frame_address;
    uint64_t fde_count;
    const uint8_t* table;
};

// Entry i's field (0: initial location, 1: FDE) as an address; the table need not be aligned.
uint64_t table_address(const index_header& header, uint64_t hdr_address, uint64_t i, int field) {
    // The offset is signed because code may lie before the header: -0x10 from a header at 0x5000
    // gives 0x4FF0. Widening through int64_t keeps the sign.
    int32_t offset = 0;
    klcrash_async_copy_bytes(&offset, header.table + i * table_entry_size + field * sizeof(int32_t),
                             sizeof(offset));
    return hdr_address + static_cast<uint64_t>(static_cast<int64_t>(offset));
}

klcrash_error_t read_header(const klcrash_async_mobject* object, uint64_t hdr_address, index_header* header) {
    const klcrash_async_byteorder* native = klcrash_async_byteorder_native();
    klcrash_async_dwarf_opstream stream{};
    if (klcrash_async_dwarf_opstream_init(&stream, object, native, hdr_address, 0,
                                          klcrash_async_mobject_length(object)) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    uint8_t version = 0, eh_frame_encoding = 0, count_encoding = 0, table_encoding = 0;
    if (klcrash_async_dwarf_opstream_read_u8(&stream, &version) ||
        klcrash_async_dwarf_opstream_read_u8(&stream, &eh_frame_encoding) ||
        klcrash_async_dwarf_opstream_read_u8(&stream, &count_encoding) ||
        klcrash_async_dwarf_opstream_read_u8(&stream, &table_encoding)) {
        return KLCRASH_EINVAL;
    }
    if (version != hdr_version) {
        return KLCRASH_ENOTSUP;
    }
    klcrash::async::gnu_ehptr_reader<uint64_t> pointers(native);
    // Must be set before reading, as data-relative pointers in the header are measured from the
    // header itself.
    pointers.set_data_base(hdr_address);
    // The encoded fields vary in size, so the order of reads matters: the table begins wherever
    // the count ends.
    klcrash_error_t status = pointers.read(&stream, eh_frame_encoding, &header->eh_frame_address);
    if (status == KLCRASH_ESUCCESS) {
        status = pointers.read(&stream, count_encoding, &header->fde_count);
    }
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    if (table_encoding != searchable_table_encoding) {
        // An omitted table means there is nothing to search, while any other encoding is a layout
        // that table_address cannot index.
        return table_encoding == klcrash::async::dw_eh_pe_omit ? KLCRASH_ENOTFOUND : KLCRASH_ENOTSUP;
    }
    // Dividing the remaining bytes avoids the overflow that multiplying a huge count could cause.
    // With 20 bytes left, at most 2 entries are accepted.
    if (header->fde_count > klcrash_async_dwarf_opstream_remaining(&stream) / table_entry_size) {
        return KLCRASH_EINVAL;
    }
    header->table = stream.position;
    return KLCRASH_ESUCCESS;
}

}  // namespace

klcrash_error_t klcrash_async_eh_frame_index_find(klcrash_async_task_t task, uint64_t hdr_address,
                                                  uint64_t hdr_size, uint64_t pc,
                                                  klcrash_async_eh_frame_index_entry* entry) {
    klcrash_async_mobject object{};
    klcrash_error_t status = klcrash_async_mobject_init(&object, task, hdr_address, hdr_size, true);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    index_header header{};
    status = read_header(&object, hdr_address, &header);
    if (status == KLCRASH_ESUCCESS) {
        // The last entry whose initial location is at or below pc.
        uint64_t low = 0, high = header.fde_count;
        // Entries before low start at or below pc, and those from high on start above it. For
        // starts 0x1000, 0x2000, 0x3000 and pc 0x2500, low goes to 2, high drops to 2, and entry 1
        // is chosen.
        while (low < high) {
            const uint64_t mid = low + (high - low) / 2;
            const uint64_t start = table_address(header, hdr_address, mid, 0);
            if (start <= pc) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        // Covers an empty table as well as a pc below the first entry.
        if (low == 0) {
            status = KLCRASH_ENOTFOUND;
        } else {
            entry->eh_frame_address = header.eh_frame_address;
            // The table stores no end addresses, so the caller still has to check that this FDE's
            // range reaches the pc.
            entry->fde_address = table_address(header, hdr_address, low - 1, 1);
        }
    }
    klcrash_async_mobject_free(&object);
    return status;
}
