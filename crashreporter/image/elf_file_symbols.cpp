// Maps the full symbol table of an image's file. Runs when the image is added, in normal
// context, so that crash time never opens files: it only reads the mapping made here.

#include "crashreporter/image/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <vector>

namespace {

// Bounds the buffer allocated for a note segment, whose size comes from the file; a larger segment
// is skipped.
constexpr uint64_t max_note_bytes = 1 << 16;

// Owns the descriptor for the length of one mapping attempt. A failed open is not reported by
// itself: it shows up as a failed read.
class File {
public:
    explicit File(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int fd() const { return fd_; }
    // All or nothing: a short read, as at the end of a truncated file, counts as failure, so
    // callers never use a half-filled structure.
    bool read(uint64_t offset, void* out, uint64_t length) const {
        return fd_ >= 0 &&
               pread(fd_, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
    }

private:
    int fd_;
};

// True when the file's build-id note equals the loaded image's, or, for an image without
// one, when its ELF header equals the one in memory.
bool is_loaded_file(const klcrash_async_elf* image, const File& file, const Elf64_Ehdr& header) {
    // The path may by now name a different file from the one that was loaded, and symbols from
    // that one would give wrong names. The in-memory header is read through a plain pointer, so
    // the image must be mapped in this process.
    if (image->build_id_length == 0) {
        return std::memcmp(&header, reinterpret_cast<const void*>(image->header_address), sizeof(header)) ==
               0;
    }
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr phdr;
        if (!file.read(header.e_phoff + uint64_t{i} * sizeof(phdr), &phdr, sizeof(phdr)) ||
            phdr.p_type != PT_NOTE || phdr.p_filesz > max_note_bytes) {
            continue;
        }
        std::vector<unsigned char> notes(phdr.p_filesz);
        if (!file.read(phdr.p_offset, notes.data(), notes.size())) {
            continue;
        }
        for (uint64_t offset = 0; offset + sizeof(Elf64_Nhdr) <= notes.size();) {
            Elf64_Nhdr note;
            std::memcpy(&note, notes.data() + offset, sizeof(note));
            const uint64_t name_at = offset + sizeof(note);
            // Name and descriptor are each padded to 4 bytes. With a name of 4 and a descriptor of
            // 20, the descriptor starts 16 bytes into the note and the next note 36 bytes in.
            const uint64_t desc_at = name_at + ((uint64_t{note.n_namesz} + 3) & ~uint64_t{3});
            if (desc_at + note.n_descsz > notes.size()) {
                break;
            }
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(notes.data() + name_at, "GNU", 4) == 0) {
                // The first build-id note settles the answer. Only the stored length is compared,
                // because the image keeps at most klcrash_async_elf_build_id_max bytes of a longer
                // id.
                return note.n_descsz >= image->build_id_length &&
                       std::memcmp(notes.data() + desc_at, image->build_id, image->build_id_length) == 0;
            }
            offset = desc_at + ((uint64_t{note.n_descsz} + 3) & ~uint64_t{3});
        }
    }
    return false;
}

}  // namespace

// Leaves the image without file symbols on any failure, and reports none. It needs the name and
// the build id, so both must be set before the call.
void klcrash_async_elf_map_file_symbols(klcrash_async_elf* image) {
    if (image->name == nullptr || image->name[0] != '/') {
        return;
    }
    const File file(image->name);
    Elf64_Ehdr header;
    struct stat status;
    // The read comes first because it also proves that the descriptor is open before fstat uses
    // it. The entry sizes must match the structures, since the tables are read as arrays of them.
    if (!file.read(0, &header, sizeof(header)) || fstat(file.fd(), &status) != 0 ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_phentsize != sizeof(Elf64_Phdr) ||
        !is_loaded_file(image, file, header)) {
        return;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (sections.empty() ||
        !file.read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
        return;
    }
    const auto file_size = static_cast<uint64_t>(status.st_size);
    for (const Elf64_Shdr& symtab : sections) {
        if (symtab.sh_type != SHT_SYMTAB || symtab.sh_link >= sections.size()) {
            continue;
        }
        const Elf64_Shdr& strtab = sections[symtab.sh_link];
        // Comparing the size with what remains after the offset avoids an overflowing sum: in a
        // file of 0x5000 bytes, a table at 0x4000 may have at most 0x1000.
        if (strtab.sh_type != SHT_STRTAB || symtab.sh_offset > file_size ||
            symtab.sh_size > file_size - symtab.sh_offset || strtab.sh_offset > file_size ||
            strtab.sh_size > file_size - strtab.sh_offset) {
            return;
        }
        // One mapping spans both tables, and its file offset must be a multiple of the page size.
        // With 4 KiB pages, symbols at 0x3040 (0x600 bytes) and strings at 0x3640 (0x200 bytes)
        // give start 0x3000 and length 0x840; the symbols then lie at base + 0x40 and the strings
        // at base + 0x640.
        const uint64_t page_mask = klcrash_async_page_size() - 1;
        const uint64_t start =
            (symtab.sh_offset < strtab.sh_offset ? symtab.sh_offset : strtab.sh_offset) & ~page_mask;
        const uint64_t symtab_end = symtab.sh_offset + symtab.sh_size;
        const uint64_t strtab_end = strtab.sh_offset + strtab.sh_size;
        const uint64_t length = (symtab_end > strtab_end ? symtab_end : strtab_end) - start;
        void* mapping = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.fd(), static_cast<off_t>(start));
        if (mapping == MAP_FAILED) {
            return;
        }
        const auto base = reinterpret_cast<uint64_t>(mapping);
        // The mapping outlives the descriptor, which closes on return. The image owns it until
        // klcrash_async_elf_free, and file_symbols points into it.
        image->file_mapping = mapping;
        image->file_mapping_length = length;
        image->file_symbols = {base + (symtab.sh_offset - start), symtab.sh_size / sizeof(Elf64_Sym),
                               base + (strtab.sh_offset - start), strtab.sh_size};
        return;
    }
}
