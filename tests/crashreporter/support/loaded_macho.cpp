/*
 * Builds an in-memory image from a Mach-O file and reads the text listings that tests compare it
 * with. The constructor parses the load commands, maps one block spanning the segments, copies
 * each segment to its place and finally runs the rebase opcodes, which need the copied bytes and
 * the slide. Malformed input is mostly reported by throwing std::runtime_error or, from checked
 * vector access, std::out_of_range. The listing reader is independent of the image and works line
 * by line on saved tool output.
 */
#include "tests/crashreporter/support/loaded_macho.h"

#include <sys/mman.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

constexpr uint32_t lc_segment = 0x1;
constexpr uint32_t lc_segment_64 = 0x19;
constexpr uint32_t lc_dyld_info = 0x22;
constexpr uint32_t lc_dyld_info_only = 0x80000022;

// Copies the value out with memcpy because an offset in the file need not be aligned for T. A read
// that would run past the end throws.
template <typename T>
T read_at(const std::vector<unsigned char>& bytes, uint64_t offset) {
    if (offset + sizeof(T) > bytes.size()) {
        throw std::runtime_error("fixture truncated");
    }
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Decodes a ULEB128 number: seven bits per byte, lowest group first, with the top bit set while
// more bytes follow. The bytes 0x90 0x01 give 0x10 + (1 << 7) = 144. On return, position is just
// past the last byte used, so consecutive operands can be read by calling again.
uint64_t read_uleb(const std::vector<unsigned char>& bytes, uint64_t& position) {
    uint64_t value = 0;
    int shift = 0;
    unsigned char byte = 0;
    do {
        byte = bytes.at(position++);
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        shift += 7;
    } while ((byte & 0x80) != 0);
    return value;
}

}  // namespace

unsigned char* map_test_pages(uint64_t size, bool low) {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (!low) {
        void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (mapping == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        return static_cast<unsigned char*>(mapping);
    }
    // Tries addresses from 256 MiB upwards in 16 MiB steps, and only those where the whole block
    // ends below 4 GiB. MAP_FIXED_NOREPLACE makes an occupied range fail instead of replacing what
    // is mapped there, so the loop just moves on.
    for (uint64_t hint = 0x10000000; hint + size < 0x100000000; hint += 0x1000000) {
        void* mapping = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE,
                             flags | MAP_FIXED_NOREPLACE, -1, 0);
        if (mapping == reinterpret_cast<void*>(hint)) {
            return static_cast<unsigned char*>(mapping);
        }
        if (mapping != MAP_FAILED) {
            munmap(mapping, size);  // an old kernel took the address as a mere hint
        }
    }
    throw std::runtime_error("no free pages below 4 GiB");
}

LoadedMachO::LoadedMachO(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    // A file that can't be opened reads as empty, gets magic 0 and so ends in the error below.
    const uint32_t magic = file.empty() ? 0 : read_at<uint32_t>(file, 0);
    if (magic != 0xFEEDFACF && magic != 0xFEEDFACE) {
        throw std::runtime_error("not a little-endian Mach-O fixture: " + path);
    }
    pointer_size_ = magic == 0xFEEDFACF ? 8 : 4;
    const uint32_t ncmds = read_at<uint32_t>(file, 16);
    struct Segment {
        uint64_t vmaddr, vmsize, fileoff, filesize;
    };
    std::vector<Segment> segments;
    uint32_t rebase_off = 0, rebase_size = 0;
    // The load commands start right after the header, which is 32 bytes in the 64-bit format and
    // 28 in the 32-bit one.
    uint64_t offset = pointer_size_ == 8 ? 32 : 28;
    for (uint32_t i = 0; i < ncmds; ++i) {
        const uint32_t cmd = read_at<uint32_t>(file, offset);
        if (cmd == lc_segment_64) {
            // The fields begin at 24, after the command, its size and a 16-byte segment name. The
            // 32-bit form below has the same order with 4-byte fields.
            segments.push_back({read_at<uint64_t>(file, offset + 24), read_at<uint64_t>(file, offset + 32),
                                read_at<uint64_t>(file, offset + 40), read_at<uint64_t>(file, offset + 48)});
        } else if (cmd == lc_segment) {
            segments.push_back({read_at<uint32_t>(file, offset + 24), read_at<uint32_t>(file, offset + 28),
                                read_at<uint32_t>(file, offset + 32), read_at<uint32_t>(file, offset + 36)});
        } else if (cmd == lc_dyld_info || cmd == lc_dyld_info_only) {
            rebase_off = read_at<uint32_t>(file, offset + 8);
            rebase_size = read_at<uint32_t>(file, offset + 12);
        }
        // Each command stores its own length at offset 4, so kinds not handled here are stepped
        // over too.
        offset += read_at<uint32_t>(file, offset + 4);
    }
    // The first segment's address becomes the origin: it lands at base_, and other segments are
    // placed by their distance from it.
    text_vmaddr_ = segments.front().vmaddr;
    for (const Segment& segment : segments) {
        size_ = std::max(size_, segment.vmaddr + segment.vmsize - text_vmaddr_);
        segment_vmaddrs_.push_back(segment.vmaddr);
    }
    // Rounds up to a multiple of 16 KiB: 0x4001 becomes 0x8000, while 0x4000 stays as it is.
    size_ = (size_ + 0x3FFF) & ~uint64_t{0x3FFF};
    base_ = map_test_pages(size_, pointer_size_ == 4);
    for (const Segment& segment : segments) {
        // Where a segment is larger in memory than in the file, the rest keeps the zeros of the
        // fresh anonymous mapping.
        std::memcpy(base_ + (segment.vmaddr - text_vmaddr_), file.data() + segment.fileoff,
                    std::min(segment.filesize, segment.vmsize));
    }
    apply_rebases(file, rebase_off, rebase_size);
}

LoadedMachO::~LoadedMachO() {
    munmap(base_, size_);
}

// The classic rebase opcode stream: every pointer it names gets the slide added.
void LoadedMachO::apply_rebases(const std::vector<unsigned char>& file, uint32_t offset, uint32_t size) {
    // The opcodes are read from the file, not the mapped image. Without a dyld info command both
    // offset and size are 0 and the loop never runs.
    uint64_t position = offset;
    const uint64_t end = uint64_t{offset} + size;
    uint64_t address = 0;
    // Slides one pointer and moves address past it, so repeated calls handle adjacent pointers.
    const auto rebase = [&] {
        unsigned char* pointer = base_ + (address - text_vmaddr_);
        if (pointer_size_ == 8) {
            *reinterpret_cast<uint64_t*>(pointer) += slide();
        } else {
            *reinterpret_cast<uint32_t*>(pointer) += static_cast<uint32_t>(slide());
        }
        address += pointer_size_;
    };
    while (position < end) {
        const unsigned char byte = file.at(position++);
        const unsigned immediate = byte & 0x0F;
        switch (byte & 0xF0) {
            case 0x00:
                return;
            // The pointer type is ignored; the width was already settled by the file's magic.
            case 0x10:
                break;
            case 0x20:
                // The immediate is a segment index in load command order, which is why
                // segment_vmaddrs_ must keep that order.
                address = segment_vmaddrs_.at(immediate) + read_uleb(file, position);
                break;
            case 0x30:
                address += read_uleb(file, position);
                break;
            case 0x40:
                // Counts in pointers, not bytes: 0x43 moves 24 bytes ahead in a 64-bit image.
                address += immediate * pointer_size_;
                break;
            case 0x50:
                for (unsigned i = 0; i < immediate; ++i) {
                    rebase();
                }
                break;
            case 0x60:
                for (uint64_t i = 0, count = read_uleb(file, position); i < count; ++i) {
                    rebase();
                }
                break;
            case 0x70:
                rebase();
                address += read_uleb(file, position);
                break;
            case 0x80: {
                const uint64_t count = read_uleb(file, position);
                const uint64_t skip = read_uleb(file, position);
                // The skip comes on top of the pointer's own width. With 8-byte pointers and a
                // skip of 8, every second slot is rebased.
                for (uint64_t i = 0; i < count; ++i) {
                    rebase();
                    address += skip;
                }
                break;
            }
            default:
                throw std::runtime_error("unknown rebase opcode");
        }
    }
}

MachOListing read_macho_listing(const std::string& nm_path, const std::string& headers_path) {
    MachOListing listing;
    std::ifstream nm(nm_path);
    std::string line;
    while (std::getline(nm, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line with fewer than three fields is dropped, as happens for an undefined symbol whose
        // address column is blank. getline takes the remainder of the line, so names containing
        // spaces stay whole.
        if (fields >> address >> type && std::getline(fields >> std::ws, name) && type != "U") {
            listing.defined_symbols.emplace(std::stoull(address, nullptr, 16), name);
        }
    }
    // llvm-objdump --private-headers prints one "key value" pair per line for each command.
    std::ifstream headers(headers_path);
    // "segname" occurs both in a segment command and in each section under it; this flag decides
    // which of the two the value belongs to. Any new command clears it, so later "size" or "addr"
    // lines can't overwrite the last section.
    bool in_section = false;
    while (std::getline(headers, line)) {
        std::istringstream fields(line);
        std::string key, value;
        fields >> key >> value;
        if (key == "cmd" && (value == "LC_SEGMENT_64" || value == "LC_SEGMENT")) {
            listing.segments.emplace_back();
            in_section = false;
        } else if (key == "cmd") {
            in_section = false;
        } else if (key == "Section") {
            listing.sections.emplace_back();
            in_section = true;
        } else if (key == "segname" && !in_section && !listing.segments.empty()) {
            listing.segments.back().name = value;
        } else if (key == "vmaddr" && !listing.segments.empty()) {
            listing.segments.back().vmaddr = std::stoull(value, nullptr, 16);
        } else if (key == "vmsize" && !listing.segments.empty()) {
            listing.segments.back().vmsize = std::stoull(value, nullptr, 16);
        } else if (in_section && key == "sectname") {
            listing.sections.back().name = value;
        } else if (in_section && key == "segname") {
            listing.sections.back().segment = value;
        } else if (in_section && key == "addr") {
            listing.sections.back().address = std::stoull(value, nullptr, 16);
        } else if (in_section && key == "size") {
            listing.sections.back().size = std::stoull(value, nullptr, 16);
        }
    }
    return listing;
}
