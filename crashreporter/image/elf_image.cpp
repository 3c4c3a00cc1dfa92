/*
 * Builds the description of a loaded ELF image from its headers in memory. Initialisation checks
 * the ELF header, then walks the program headers to get the load bias, on which every later
 * address depends: the build id, the unwind table and the dynamic symbols. The symbols of the file
 * on disk come last, as they need the name and the build id. What initialisation allocates for the
 * image is released by klcrash_async_elf_free, and the address test relies on the text size found
 * on the way.
 */
#include "crashreporter/image/elf_image.h"

#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/memory/mobject.h"

#include <elf.h>
#include <sys/mman.h>
#include <cstdlib>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "in-process ELF images are read in native order");

namespace {

// A hostile hash table must not keep the count loop running for ever.
constexpr uint64_t max_gnu_hash_chain = 1u << 24;

// Link-time addresses gathered in one pass over the program headers; the load bias must be added
// before any of them is read. A vaddr of 0 for the dynamic or unwind segment means that none was
// found.
struct ProgramHeaders {
    uint64_t first_load_vaddr = 0;
    bool have_first_load = false;
    uint64_t executable_end = 0;
    uint64_t dynamic_vaddr = 0, dynamic_size = 0;
    uint64_t eh_frame_vaddr = 0, eh_frame_size = 0;
};

// Reads one T through the task read, so an unreadable address gives false; out must not be used
// then.
template <typename T>
bool read(const klcrash_async_elf* image, uint64_t address, T* out) {
    return klcrash_async_task_read(image->task, address, 0, out, sizeof(T)) == KLCRASH_ESUCCESS;
}

// For an image at 0x7f0000000000 linked at 0, a pointer of 0x3b8 becomes 0x7f00000003b8, while
// 0x7f00000003b8 is returned unchanged.
uint64_t relocated(const klcrash_async_elf* image, uint64_t pointer) {
    // The loader rewrites some dynamic entries to run-time addresses and leaves others (the
    // vDSO's) as link-time ones; an address below the image can only be a link-time one.
    return pointer < image->header_address ? pointer + static_cast<uint64_t>(image->load_bias) : pointer;
}

// Stores the first GNU build id among the notes and stops there. Without one, or when a read
// fails, build_id_length stays 0 and the caller goes on to the next note segment.
void read_build_id(klcrash_async_elf* image, uint64_t address, uint64_t size) {
    uint64_t offset = 0;
    while (offset + sizeof(Elf64_Nhdr) <= size) {
        Elf64_Nhdr note;
        if (!read(image, address + offset, &note)) {
            return;
        }
        const uint64_t name_size = (uint64_t{note.n_namesz} + 3) & ~uint64_t{3};
        const uint64_t desc_size = (uint64_t{note.n_descsz} + 3) & ~uint64_t{3};
        const uint64_t desc = address + offset + sizeof(note) + name_size;
        char name[4] = {};
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
            read(image, address + offset + sizeof(note), &name) &&
            klcrash_async_compare_strings_n(name, "GNU", 4) == 0) {
            // Cut to the size of the image's array; a longer id keeps its leading bytes.
            const uint32_t length = note.n_descsz < klcrash_async_elf_build_id_max
                                        ? note.n_descsz
                                        : klcrash_async_elf_build_id_max;
            // The length is set only after the bytes have arrived, so a nonzero length means a
            // complete build_id.
            if (klcrash_async_task_read(image->task, desc, 0, image->build_id, length) == KLCRASH_ESUCCESS) {
                image->build_id_length = length;
            }
            return;
        }
        offset += sizeof(note) + name_size + desc_size;
    }
}

// The GNU hash table does not store the number of symbols, so it is derived: find the highest
// symbol that starts a bucket, then follow its chain to the end. With symoffset 1, a highest
// bucket of 7 and the end bit first set for symbol 8, the count is 9. Returns 0 if a read fails or
// the chain is too long.
uint64_t gnu_hash_symbol_count(const klcrash_async_elf* image, uint64_t table) {
    uint32_t header[4];  // nbuckets, symoffset, bloom_size, bloom_shift
    if (!read(image, table, &header)) {
        return 0;
    }
    // The header is followed by the bloom filter in 64-bit words, then the buckets and then the
    // chains, both in 32-bit words.
    const uint64_t buckets = table + sizeof(header) + uint64_t{header[2]} * sizeof(uint64_t);
    const uint64_t chains = buckets + uint64_t{header[0]} * sizeof(uint32_t);
    uint32_t last_bucket = 0;
    for (uint32_t i = 0; i < header[0]; ++i) {
        uint32_t bucket = 0;
        if (!read(image, buckets + uint64_t{i} * sizeof(uint32_t), &bucket)) {
            return 0;
        }
        last_bucket = bucket > last_bucket ? bucket : last_bucket;
    }
    // No bucket leads to a hashed symbol, so the table has only the symoffset symbols that come
    // before the hashed ones.
    if (last_bucket < header[1]) {
        return header[1];
    }
    // The chain of the highest bucket ends with the last symbol; its entry has bit 0 set.
    for (uint64_t index = last_bucket; index - last_bucket < max_gnu_hash_chain; ++index) {
        uint32_t hash = 0;
        // Chains have no entries for the symbols below symoffset, so symbol index sits at index -
        // symoffset.
        if (!read(image, chains + (index - header[1]) * sizeof(uint32_t), &hash)) {
            return 0;
        }
        if ((hash & 1) != 0) {
            return index + 1;
        }
    }
    return 0;
}

// Collects the entries first and uses them afterwards, because they may come in any order. Without
// both a symbol and a string table, dynamic_symbols stays empty.
void read_dynamic_symbols(klcrash_async_elf* image, uint64_t address, uint64_t size) {
    uint64_t symtab = 0, strtab = 0, strsz = 0, hash = 0, gnu_hash = 0;
    for (uint64_t offset = 0; offset + sizeof(Elf64_Dyn) <= size; offset += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        if (!read(image, address + offset, &entry) || entry.d_tag == DT_NULL) {
            break;
        }
        switch (entry.d_tag) {
            case DT_SYMTAB:
                symtab = relocated(image, entry.d_un.d_ptr);
                break;
            case DT_STRTAB:
                strtab = relocated(image, entry.d_un.d_ptr);
                break;
            case DT_STRSZ:
                strsz = entry.d_un.d_val;
                break;
            case DT_HASH:
                hash = relocated(image, entry.d_un.d_ptr);
                break;
            case DT_GNU_HASH:
                gnu_hash = relocated(image, entry.d_un.d_ptr);
                break;
            default:
                break;
        }
    }
    if (symtab == 0 || strtab == 0) {
        return;
    }
    uint64_t count = 0;
    uint32_t nchain = 0;
    // The second word of a DT_HASH table, nchain, equals the number of symbols, so it is preferred
    // to the walk through the GNU table. That walk is used when DT_HASH is absent or unreadable;
    // with neither, the count stays 0.
    if (hash != 0 &&
        klcrash_async_task_read(image->task, hash, 4, &nchain, sizeof(nchain)) == KLCRASH_ESUCCESS) {
        count = nchain;
    } else if (gnu_hash != 0) {
        count = gnu_hash_symbol_count(image, gnu_hash);
    }
    image->dynamic_symbols = {symtab, count, strtab, strsz};
}

// Works on a mapped copy of the table in two passes: the first finds the segments and gives the
// bias, the second reads the notes, whose addresses need it.
klcrash_error_t read_program_headers(klcrash_async_elf* image, const Elf64_Ehdr& header,
                                     ProgramHeaders* out) {
    klcrash_async_mobject table;
    const klcrash_error_t status =
        klcrash_async_mobject_init(&table, image->task, image->header_address + header.e_phoff,
                                   uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), true);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr phdr;
        klcrash_async_copy_bytes(&phdr, reinterpret_cast<const Elf64_Phdr*>(table.address) + i, sizeof(phdr));
        if (phdr.p_type == PT_LOAD) {
            // The segment at file offset 0 holds the ELF header, so its link-time address is the
            // one that corresponds to header_address.
            if (phdr.p_offset == 0 && !out->have_first_load) {
                out->first_load_vaddr = phdr.p_vaddr;
                out->have_first_load = true;
            }
            // Keeps the highest end, as an image may have several executable segments.
            if ((phdr.p_flags & PF_X) != 0 && phdr.p_vaddr + phdr.p_memsz > out->executable_end) {
                out->executable_end = phdr.p_vaddr + phdr.p_memsz;
            }
        } else if (phdr.p_type == PT_DYNAMIC) {
            out->dynamic_vaddr = phdr.p_vaddr;
            out->dynamic_size = phdr.p_memsz;
        } else if (phdr.p_type == PT_GNU_EH_FRAME) {
            out->eh_frame_vaddr = phdr.p_vaddr;
            out->eh_frame_size = phdr.p_memsz;
        }
    }
    // Without a segment at offset 0 there is no bias to compute, and without executable code above
    // it the text size would be zero or wrap.
    if (!out->have_first_load || out->executable_end <= out->first_load_vaddr) {
        return KLCRASH_EINVAL;
    }
    // An image linked at 0x400000 and loaded there has bias 0; one linked at 0 has its load
    // address as bias. With code ending at link-time 0x3a50 in the latter, text_size is 0x3a50,
    // counting any read-only segments before the code.
    image->load_bias = static_cast<int64_t>(image->header_address - out->first_load_vaddr);
    image->text_size = out->executable_end - out->first_load_vaddr;
    // Notes are read once the bias is known.
    for (uint16_t i = 0; i < header.e_phnum && image->build_id_length == 0; ++i) {
        Elf64_Phdr phdr;
        klcrash_async_copy_bytes(&phdr, reinterpret_cast<const Elf64_Phdr*>(table.address) + i, sizeof(phdr));
        if (phdr.p_type == PT_NOTE) {
            read_build_id(image, phdr.p_vaddr + static_cast<uint64_t>(image->load_bias), phdr.p_memsz);
        }
    }
    klcrash_async_mobject_free(&table);
    return KLCRASH_ESUCCESS;
}

}  // namespace

klcrash_error_t klcrash_async_elf_init(klcrash_async_elf* image, klcrash_async_task_t task, const char* name,
                                       uint64_t header_address) {
    // Clearing first leaves the name and the mapping null on an early return, so
    // klcrash_async_elf_free finds nothing of the image's to release.
    klcrash_async_fill_bytes(image, 0, sizeof(*image));
    image->task = task;
    image->header_address = header_address;
    Elf64_Ehdr header;
    if (!read(image, header_address, &header)) {
        return KLCRASH_EINTERNAL;
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr)) {
        return KLCRASH_EINVAL;
    }
    image->machine = header.e_machine;
    ProgramHeaders headers;
    const klcrash_error_t status = read_program_headers(image, header, &headers);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    const auto bias = static_cast<uint64_t>(image->load_bias);
    if (headers.eh_frame_vaddr != 0) {
        image->eh_frame_hdr_address = headers.eh_frame_vaddr + bias;
        image->eh_frame_hdr_size = headers.eh_frame_size;
    }
    if (headers.dynamic_vaddr != 0) {
        read_dynamic_symbols(image, headers.dynamic_vaddr + bias, headers.dynamic_size);
    }
    // The image owns a copy, so the caller's string need not outlive it. The allocation keeps this
    // function to normal context.
    image->name = strdup(name != nullptr ? name : "");
    if (image->name == nullptr) {
        return KLCRASH_ENOMEM;
    }
    klcrash_async_elf_map_file_symbols(image);
    return KLCRASH_ESUCCESS;
}

// file_symbols points into the mapping, so it is cleared along with it. Cleared pointers make a
// second call harmless.
void klcrash_async_elf_free(klcrash_async_elf* image) {
    std::free(image->name);
    image->name = nullptr;
    if (image->file_mapping != nullptr) {
        munmap(image->file_mapping, image->file_mapping_length);
        image->file_mapping = nullptr;
    }
    image->file_symbols = {};
}

// The first test keeps the subtraction from wrapping for an address below the image. The end is
// exclusive: with a text size of 0x3a50, offset 0x3a4f is inside and 0x3a50 is not.
bool klcrash_async_elf_contains_address(const klcrash_async_elf* image, uint64_t address) {
    return address >= image->header_address && address - image->header_address < image->text_size;
}
