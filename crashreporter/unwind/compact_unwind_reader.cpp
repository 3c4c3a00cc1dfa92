/*
 * Finds the compact unwind encoding that covers a pc, reading the section through a memory object.
 * Initialization checks the CPU type and loads the section header into the reader; a lookup then
 * narrows from the first-level index to one second-level page, then to one entry and its encoding.
 * Tables are range-checked as a whole before they are searched, which is why the reads inside the
 * searches drop their status. A lookup needs a reader whose initialization succeeded, and the
 * object it points to must outlive that use.
 */
#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/unwind/compact_unwind.h"

namespace {

constexpr uint32_t header_size = 28;
constexpr uint32_t index_entry_size = 12;
constexpr uint32_t page_regular = 2;
constexpr uint32_t page_compressed = 3;
constexpr uint32_t regular_entry_size = 8;
constexpr uint32_t compressed_entry_size = 4;

// Asks whether length bytes at offset from the object's task address can be mapped. Offsets above
// INT64_MAX are turned away first, since the cast would make them negative and point before the
// section.
bool section_holds(const klcrash_async_cfe_reader* reader, uint64_t offset, uint64_t length) {
    const klcrash_async_mobject* object = reader->object;
    return offset <= INT64_MAX &&
           klcrash_async_mobject_remap(object, klcrash_async_mobject_task_address(object),
                                       static_cast<int64_t>(offset), length) != nullptr;
}

// The offset counts from the start of the section. The cast to a signed value relies on offsets
// that section_holds has passed or that are built from 32-bit fields.
klcrash_error_t read_u32(const klcrash_async_cfe_reader* reader, uint64_t offset, uint32_t* value) {
    const klcrash_async_mobject* object = reader->object;
    return klcrash_async_mobject_read_u32(object, reader->byteorder,
                                          klcrash_async_mobject_task_address(object),
                                          static_cast<int64_t>(offset), value);
}

klcrash_error_t read_u16(const klcrash_async_cfe_reader* reader, uint64_t offset, uint16_t* value) {
    const klcrash_async_mobject* object = reader->object;
    return klcrash_async_mobject_read_u16(object, reader->byteorder,
                                          klcrash_async_mobject_task_address(object),
                                          static_cast<int64_t>(offset), value);
}

// The last of count sorted entries whose key is at or below pc; -1 when pc lies below them
// all. Keys come from key(i), which reads a checked table.
template <typename Key>
int64_t last_at_or_below(int64_t count, uint64_t pc, Key key) {
    // With keys 0x100, 0x200, 0x300 and pc 0x250, the probe at 1 sets found to 1, the probe at 2
    // is too high, and 1 is returned. The search moves right after a match, so the last of several
    // equal keys wins. A count of 0 skips the loop and gives -1.
    int64_t low = 0, high = count - 1, found = -1;
    while (low <= high) {
        const int64_t mid = low + (high - low) / 2;
        if (key(mid) <= pc) {
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return found;
}

}  // namespace

klcrash_error_t klcrash_async_cfe_reader_init(klcrash_async_cfe_reader* reader,
                                              const klcrash_async_mobject* object, int32_t cpu_type) {
    namespace mach = klcrash::mach;
    // Tested before the reader is touched, so an unsupported CPU leaves it unchanged.
    if (cpu_type != mach::kCpuTypeX86 && cpu_type != mach::kCpuTypeX86_64 &&
        cpu_type != mach::kCpuTypeArm64) {
        return KLCRASH_ENOTSUP;
    }
    *reader = {};
    // The object and byte order must be set before the header is checked and read, because the
    // helpers take both from the reader.
    reader->object = object;
    reader->cpu_type = cpu_type;
    reader->byteorder = klcrash_async_byteorder_native();
    if (!section_holds(reader, 0, header_size)) {
        return KLCRASH_EINVAL;
    }
    // Listed in the order of the header's 32-bit words: field i comes from byte i * 4, so the
    // seven fields fill the 28 bytes checked above.
    uint32_t* fields[] = {&reader->version,
                          &reader->common_encodings_offset,
                          &reader->common_encodings_count,
                          &reader->personality_offset,
                          &reader->personality_count,
                          &reader->index_offset,
                          &reader->index_count};
    for (uint32_t i = 0; i < 7; ++i) {
        read_u32(reader, i * 4, fields[i]);
    }
    return reader->version == 1 ? KLCRASH_ESUCCESS : KLCRASH_ENOTSUP;
}

// The pc is compared directly with the section's function offsets, so it must be relative to the
// same base, and function_base comes back in those terms. Both outputs count only on success: a
// compressed entry sets function_base before its encoding is resolved.
klcrash_error_t klcrash_async_cfe_reader_find_pc(const klcrash_async_cfe_reader* reader, uint64_t pc,
                                                 uint64_t* function_base, uint32_t* encoding) {
    if (!section_holds(reader, reader->common_encodings_offset,
                       uint64_t{reader->common_encodings_count} * 4)) {
        return KLCRASH_EINVAL;
    }
    // The last first-level entry is a sentinel: the end of the covered functions.
    const int64_t index_count = reader->index_count;
    if (index_count == 0) {
        return KLCRASH_ENOTFOUND;
    }
    if (!section_holds(reader, reader->index_offset, uint64_t{reader->index_count} * index_entry_size)) {
        return KLCRASH_EINVAL;
    }
    auto index_field = [&](int64_t i, uint32_t field) {
        uint32_t value = 0;
        read_u32(reader, reader->index_offset + static_cast<uint64_t>(i) * index_entry_size + field, &value);
        return value;
    };
    if (pc >= index_field(index_count - 1, 0)) {
        return KLCRASH_ENOTFOUND;
    }
    // The sentinel is left out of the search. If it is the only entry, the count is 0, the result
    // is -1 and no page is opened.
    const int64_t first = last_at_or_below(index_count - 1, pc, [&](int64_t i) { return index_field(i, 0); });
    if (first < 0) {
        return KLCRASH_ENOTFOUND;
    }
    const uint32_t first_function = index_field(first, 0);
    // Page offsets count from the start of the section, while the offsets stored inside a page
    // count from the start of that page.
    const uint64_t page = index_field(first, 4);
    uint32_t kind = 0;
    if (read_u32(reader, page, &kind) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    uint16_t entries_offset = 0, entry_count = 0;
    if (kind != page_regular && kind != page_compressed) {
        return KLCRASH_EINVAL;
    }
    // A regular header takes 8 bytes: kind, entry offset and entry count. A compressed one has 4
    // more, for the offset and count of its own encodings.
    if (!section_holds(reader, page, kind == page_regular ? 8 : 12)) {
        return KLCRASH_EINVAL;
    }
    read_u16(reader, page + 4, &entries_offset);
    read_u16(reader, page + 6, &entry_count);
    const uint64_t entries = page + entries_offset;
    const uint32_t entry_size = kind == page_regular ? regular_entry_size : compressed_entry_size;
    if (!section_holds(reader, entries, uint64_t{entry_count} * entry_size)) {
        return KLCRASH_EINVAL;
    }
    auto word = [&](int64_t i, uint32_t field) {
        uint32_t value = 0;
        read_u32(reader, entries + static_cast<uint64_t>(i) * entry_size + field, &value);
        return value;
    };
    if (kind == page_regular) {
        const int64_t found = last_at_or_below(entry_count, pc, [&](int64_t i) { return word(i, 0); });
        if (found < 0) {
            return KLCRASH_ENOTFOUND;
        }
        *function_base = word(found, 0);
        *encoding = word(found, 4);
        return KLCRASH_ESUCCESS;
    }
    // The low 24 bits are an offset from the index entry's function and the top 8 an encoding
    // index. If first_function is 0x1000, the word 0x05000040 means function 0x1040 and encoding
    // 5.
    auto function_of = [&](int64_t i) { return uint64_t{word(i, 0) & 0xFFFFFF} + first_function; };
    const int64_t found = last_at_or_below(entry_count, pc, function_of);
    if (found < 0) {
        return KLCRASH_ENOTFOUND;
    }
    const uint32_t encoding_index = word(found, 0) >> 24;
    *function_base = function_of(found);
    if (encoding_index < reader->common_encodings_count) {
        return read_u32(reader, reader->common_encodings_offset + uint64_t{encoding_index} * 4, encoding);
    }
    // Encodings past the common ones are the page's own.
    uint16_t page_encodings_offset = 0, page_encodings_count = 0;
    read_u16(reader, page + 8, &page_encodings_offset);
    read_u16(reader, page + 10, &page_encodings_count);
    // With 3 common encodings, index 5 becomes local index 2, so the page needs at least 3
    // encodings of its own.
    const uint32_t local_index = encoding_index - reader->common_encodings_count;
    const uint64_t page_encodings = page + page_encodings_offset;
    if (local_index >= page_encodings_count ||
        !section_holds(reader, page_encodings, uint64_t{page_encodings_count} * 4)) {
        return KLCRASH_EINVAL;
    }
    return read_u32(reader, page_encodings + uint64_t{local_index} * 4, encoding);
}

// Drops only the pointer. The object itself is not released here, and another lookup needs a new
// initialization.
void klcrash_async_cfe_reader_free(klcrash_async_cfe_reader* reader) {
    reader->object = nullptr;
}
