#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Test fixtures: a Mach-O library laid out in our memory the way a loader places it (each
// segment at its vmaddr plus one slide, pointers rebased), so that the image reader can read
// it like any loaded image. Byte patches make malformed variants.
class LoadedMachO {
public:
    explicit LoadedMachO(const std::string& path);
    ~LoadedMachO();
    LoadedMachO(const LoadedMachO&) = delete;
    LoadedMachO& operator=(const LoadedMachO&) = delete;

    uint64_t header_address() const { return reinterpret_cast<uint64_t>(base_); }
    uint64_t slide() const { return reinterpret_cast<uint64_t>(base_) - text_vmaddr_; }
    uint64_t size() const { return size_; }

    template <typename T>
    void patch(uint64_t offset, T value) {
        *reinterpret_cast<T*>(base_ + offset) = value;
    }
    template <typename T>
    T peek(uint64_t offset) const {
        return *reinterpret_cast<const T*>(base_ + offset);
    }

private:
    void apply_rebases(const std::vector<unsigned char>& file, uint32_t offset, uint32_t size);

    unsigned char* base_ = nullptr;
    uint64_t size_ = 0;
    uint64_t text_vmaddr_ = 0;
    std::vector<uint64_t> segment_vmaddrs_;
    uint64_t pointer_size_ = 8;
};

// What the fixture's oracles (llvm-nm, llvm-objdump --macho) say about a fixture.
struct MachOListing {
    struct Section {
        std::string segment, name;
        uint64_t address = 0, size = 0;
    };
    struct Segment {
        std::string name;
        uint64_t vmaddr = 0, vmsize = 0;
    };
    std::multimap<uint64_t, std::string> defined_symbols;  // by address, in nm's order
    std::vector<Segment> segments;
    std::vector<Section> sections;
};

// Fresh read-write pages; below 4 GiB when asked, where a 32-bit image's pointers reach.
unsigned char* map_test_pages(uint64_t size, bool below_4gib);

MachOListing read_macho_listing(const std::string& nm_path, const std::string& headers_path);
