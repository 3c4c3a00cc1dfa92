/*
 * Looks up symbols by address or by name straight from the mapped __LINKEDIT segment, without
 * building an index. Each lookup opens a reader, scans the table linearly, resolves names from the
 * string table and frees the reader before returning. The reader borrows the image, which must
 * outlive it, and owns the __LINKEDIT mapping. Table pointers and symbol names point into that
 * mapping, so they are valid only until the reader is freed.
 */
#include "crashreporter/image/macho_symtab.h"

#include "crashreporter/memory/async_bytes.h"

using namespace klcrash::async;

namespace {

// An external function's 0x0F becomes 0x0E and matches the definition value. The top three bits,
// which mark debugging entries, are kept, so such entries fail the match.
constexpr uint8_t n_type_section_mask = 0xEE;  // drops the external and private-external bits
constexpr uint8_t n_type_section_definition = 0x0E;
constexpr uint16_t n_desc_thumb_definition = 0x0008;

// Does no bounds check, so index must be below the count that belongs to table. Copying the bytes
// out also avoids depending on the table's alignment.
template <typename Nlist>
klcrash_async_macho_symtab_entry read_entry(const klcrash_async_macho* image, const void* table,
                                            uint32_t index) {
    Nlist raw;
    klcrash_async_copy_bytes(
        &raw, static_cast<const unsigned char*>(table) + static_cast<uint64_t>(index) * sizeof(Nlist),
        sizeof(raw));
    const klcrash_async_byteorder* order = image->byteorder;
    klcrash_async_macho_symtab_entry entry{};
    entry.n_strx = order->swap32(raw.n_strx);
    entry.n_type = raw.n_type;
    entry.n_sect = raw.n_sect;
    entry.n_desc = order->swap16(raw.n_desc);
    entry.n_value = klcrash_async_swap(order, raw.n_value);
    entry.normalized_value = entry.n_value;
    // Only normalized_value gets the Thumb bit: 0x2000 becomes 0x2001 there, while n_value stays
    // 0x2000 for comparing with a pc.
    if ((entry.n_desc & n_desc_thumb_definition) != 0) {
        entry.normalized_value |= 1;
    }
    return entry;
}

bool is_section_definition(const klcrash_async_macho_symtab_entry& entry) {
    return (entry.n_type & n_type_section_mask) == n_type_section_definition;
}

// Keeps the entry with the greatest value at or below pc; the first of equal values wins.
void search_nearest(const klcrash_async_macho_symtab_reader* reader, const void* table, uint32_t count,
                    uint64_t relative_pc, klcrash_async_macho_symtab_entry* best, bool* found) {
    // The table need not be in address order, so every entry is visited. With definitions at
    // 0x1000, 0x1400 and 0x1800, a pc of 0x1500 selects 0x1400. best and found carry over between
    // calls, which lets two tables be searched as one.
    for (uint32_t i = 0; i < count; ++i) {
        const klcrash_async_macho_symtab_entry entry =
            klcrash_async_macho_symtab_reader_read(reader, table, i);
        if (!is_section_definition(entry) || entry.n_value > relative_pc) {
            continue;
        }
        if (!*found || entry.n_value > best->n_value) {
            *best = entry;
            *found = true;
        }
    }
}

}  // namespace

// On success the caller must call klcrash_async_macho_symtab_reader_free. On failure no mapping is
// held, so there is nothing to free.
klcrash_error_t klcrash_async_macho_symtab_reader_init(klcrash_async_macho_symtab_reader* reader,
                                                       const klcrash_async_macho* image) {
    const void* symtab_command_pointer = klcrash_async_macho_find_command(image, lc_symtab);
    if (symtab_command_pointer == nullptr) {
        return KLCRASH_ENOTFOUND;
    }
    symtab_command symtab;
    dysymtab_command dysymtab;
    const void* dysymtab_pointer = klcrash_async_macho_find_command(image, lc_dysymtab);
    // The command walk checks the declared cmdsize, not the size of these structs, so each is
    // checked before it is copied.
    const auto fits = [image](const void* command, uint64_t size) {
        return klcrash_async_mobject_verify(&image->load_commands, reinterpret_cast<uintptr_t>(command), 0,
                                            size);
    };
    if (!fits(symtab_command_pointer, sizeof(symtab)) ||
        (dysymtab_pointer != nullptr && !fits(dysymtab_pointer, sizeof(dysymtab)))) {
        return KLCRASH_EINVAL;
    }
    klcrash_async_copy_bytes(&symtab, symtab_command_pointer, sizeof(symtab));
    if (dysymtab_pointer != nullptr) {
        klcrash_async_copy_bytes(&dysymtab, dysymtab_pointer, sizeof(dysymtab));
    }

    // Zeroing leaves globals, locals and their counts empty for an image without LC_DYSYMTAB,
    // which sends the pc lookup to the full table.
    klcrash_async_fill_bytes(reader, 0, sizeof(*reader));
    reader->image = image;
    if (klcrash_async_macho_map_segment(image, "__LINKEDIT", &reader->linkedit) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINTERNAL;
    }
    const klcrash_async_byteorder* order = image->byteorder;
    const klcrash_async_mobject* linkedit = &reader->linkedit.mobj;
    const uint64_t entry_size = image->m64 ? sizeof(nlist_64) : sizeof(nlist_32);
    // Symbol and string offsets count from the start of the file, so this is the address file
    // offset 0 would have. With __LINKEDIT at 0x9000 and fileoff 0x4000 it is 0x5000, and a symoff
    // of 0x4100 lands at 0x9100.
    const uint64_t linkedit_start = linkedit->task_address - reader->linkedit.fileoff;
    reader->nsyms = order->swap32(symtab.nsyms);
    reader->strsize = order->swap32(symtab.strsize);
    // entry_size is 64-bit, so the table size cannot wrap: 0x10000000 entries of 16 bytes make
    // 0x100000000.
    reader->symtab = klcrash_async_mobject_remap(linkedit, linkedit_start, order->swap32(symtab.symoff),
                                                 entry_size * reader->nsyms);
    reader->strtab = static_cast<const char*>(
        klcrash_async_mobject_remap(linkedit, linkedit_start, order->swap32(symtab.stroff), reader->strsize));
    if (reader->symtab == nullptr || reader->strtab == nullptr) {
        klcrash_async_macho_segment_free(&reader->linkedit);
        return KLCRASH_EINTERNAL;
    }
    if (dysymtab_pointer != nullptr) {
        // Widened to 64 bits so that the sums below cannot wrap; in 32 bits, 0xFFFFFFFF + 2 would
        // become 1 and pass the limit.
        const uint64_t iextdefsym = order->swap32(dysymtab.iextdefsym);
        const uint64_t nextdefsym = order->swap32(dysymtab.nextdefsym);
        const uint64_t ilocalsym = order->swap32(dysymtab.ilocalsym);
        const uint64_t nlocalsym = order->swap32(dysymtab.nlocalsym);
        if (iextdefsym + nextdefsym > reader->nsyms || ilocalsym + nlocalsym > reader->nsyms) {
            klcrash_async_macho_segment_free(&reader->linkedit);
            return KLCRASH_EINVAL;
        }
        const auto* table = static_cast<const unsigned char*>(reader->symtab);
        reader->globals = table + iextdefsym * entry_size;
        reader->nglobals = static_cast<uint32_t>(nextdefsym);
        reader->locals = table + ilocalsym * entry_size;
        reader->nlocals = static_cast<uint32_t>(nlocalsym);
    }
    return KLCRASH_ESUCCESS;
}

klcrash_async_macho_symtab_entry klcrash_async_macho_symtab_reader_read(
    const klcrash_async_macho_symtab_reader* reader, const void* table, uint32_t index) {
    return reader->image->m64 ? read_entry<nlist_64>(reader->image, table, index)
                              : read_entry<nlist_32>(reader->image, table, index);
}

const char* klcrash_async_macho_symtab_reader_symbol_name(const klcrash_async_macho_symtab_reader* reader,
                                                          uint32_t n_strx) {
    const klcrash_async_mobject* linkedit = &reader->linkedit.mobj;
    const auto start = reinterpret_cast<uintptr_t>(reader->strtab);
    // Each byte is verified before it is read, so an unterminated name or an n_strx outside the
    // segment yields null and not a stray read. The limit is the segment, not strsize.
    for (uint64_t i = n_strx;; ++i) {
        if (!klcrash_async_mobject_verify(linkedit, start, static_cast<int64_t>(i), 1)) {
            return nullptr;
        }
        if (reader->strtab[i] == 0) {
            return reader->strtab + n_strx;
        }
    }
}

void klcrash_async_macho_symtab_reader_free(klcrash_async_macho_symtab_reader* reader) {
    klcrash_async_macho_segment_free(&reader->linkedit);
}

klcrash_error_t klcrash_async_macho_find_symbol_by_pc(const klcrash_async_macho* image, uint64_t pc,
                                                      klcrash_async_found_symbol_cb callback, void* context) {
    klcrash_async_macho_symtab_reader reader;
    const klcrash_error_t status = klcrash_async_macho_symtab_reader_init(&reader, image);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // Symbol values are unslid, so the slide is removed from pc once and not added to every entry:
    // pc 0x5500 with slide 0x4000 searches for 0x1500.
    const uint64_t relative_pc = pc - static_cast<uint64_t>(image->vmaddr_slide);
    klcrash_async_macho_symtab_entry best{};
    bool found = false;
    // The two ranges are used only when both have entries; otherwise the whole table is scanned.
    // Globals go first, so a global wins over a local with the same value.
    if (reader.nglobals != 0 && reader.nlocals != 0) {
        search_nearest(&reader, reader.globals, reader.nglobals, relative_pc, &best, &found);
        search_nearest(&reader, reader.locals, reader.nlocals, relative_pc, &best, &found);
    } else {
        search_nearest(&reader, reader.symtab, reader.nsyms, relative_pc, &best, &found);
    }
    klcrash_error_t result = KLCRASH_ENOTFOUND;
    if (found) {
        // Only the winner's name is resolved. If it is unreadable the result is KLCRASH_EINVAL,
        // with no fallback to a lower symbol.
        const char* name = klcrash_async_macho_symtab_reader_symbol_name(&reader, best.n_strx);
        if (name == nullptr) {
            result = KLCRASH_EINVAL;
        } else {
            // Must run before the reader is freed, because name points into its mapping. A
            // callback that needs the name later has to copy it.
            callback(static_cast<uint64_t>(image->vmaddr_slide) + best.normalized_value, name, context);
            result = KLCRASH_ESUCCESS;
        }
    }
    klcrash_async_macho_symtab_reader_free(&reader);
    return result;
}

klcrash_error_t klcrash_async_macho_find_symbol_by_name(const klcrash_async_macho* image, const char* name,
                                                        uint64_t* address) {
    klcrash_async_macho_symtab_reader reader;
    const klcrash_error_t status = klcrash_async_macho_symtab_reader_init(&reader, image);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    klcrash_error_t result = KLCRASH_ENOTFOUND;
    // Goes through the whole table in order and stops at the first match. address is written only
    // on success.
    for (uint32_t i = 0; i < reader.nsyms; ++i) {
        const klcrash_async_macho_symtab_entry entry =
            klcrash_async_macho_symtab_reader_read(&reader, reader.symtab, i);
        if (!is_section_definition(entry)) {
            continue;
        }
        const char* candidate = klcrash_async_macho_symtab_reader_symbol_name(&reader, entry.n_strx);
        // A symbol whose name cannot be read is skipped, so one bad entry does not end the search.
        if (candidate != nullptr && klcrash_async_compare_strings(candidate, name) == 0) {
            *address = static_cast<uint64_t>(image->vmaddr_slide) + entry.n_value;
            result = KLCRASH_ESUCCESS;
            break;
        }
    }
    klcrash_async_macho_symtab_reader_free(&reader);
    return result;
}
