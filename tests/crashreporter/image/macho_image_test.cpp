/*
 * Tests the Mach-O reader on fixture libraries that are loaded into memory by the tests' own
 * LoadedMachO. The parameterised test compares segments, sections and symbols with the listings
 * stored beside each fixture, moved by the slide at which it was loaded. The MachOFixture tests
 * damage or alter a loaded copy and check the exact status, the end of a walk or the address
 * reported. Each image that was initialised successfully is freed again, and patches go into one
 * loaded copy, so they do not reach the next.
 */
#include "crashreporter/image/macho_image.h"
#include "crashreporter/image/macho_symtab.h"
#include "tests/crashreporter/support/found_symbol.h"
#include "tests/crashreporter/support/loaded_macho.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using klcrash::async::lc_symtab;

const std::string fixture_dir = TAVLEN_MACHO_FIXTURE_DIR;

// One of the architectures the fixtures exist for: its part of the file name and the CPU type
// expected from the header.
struct Arch {
    const char* name;
    int32_t cpu_type;
};
const Arch architectures[] = {{"x86_64", 0x01000007}, {"arm64", 0x0100000C}, {"arm64_32", 0x0200000C}};

// Tests the 64-bit flag in the CPU type. 0x0100000C (arm64) has it; 0x0200000C (arm64_32) does
// not, as its pointers and its Mach-O structures are 32-bit.
bool is_64_bit(const Arch& arch) {
    return (arch.cpu_type & 0x01000000) != 0;
}
// Size of one symbol table entry: the value field takes 8 bytes in the 64-bit form and 4 in the
// other, hence 16 or 12.
uint64_t nlist_size(const Arch& arch) {
    return is_64_bit(arch) ? 16 : 12;
}

// Builds a fixture's path: "symbols", x86_64 and ".nm" give symbols_x86_64.nm in the fixture
// directory.
std::string fixture(const std::string& stem, const Arch& arch, const std::string& suffix) {
    return fixture_dir + "/" + stem + "_" + arch.name + suffix;
}

using Found = FoundSymbol;
constexpr auto record = record_found_symbol;

// The parameter is the stem of the fixture's file names; the test itself goes through the
// architectures.
class MachOImage : public ::testing::TestWithParam<std::string> {};

// Every segment, section and symbol the system tools list is found where they say.
TEST_P(MachOImage, AgreesWithTheToolsOnSegmentsSectionsAndSymbols) {
    for (const Arch& arch : architectures) {
        SCOPED_TRACE(arch.name);
        const MachOListing listing =
            read_macho_listing(fixture(GetParam(), arch, ".nm"), fixture(GetParam(), arch, ".headers"));
        // With an empty listing the loops below would check nothing and still pass.
        ASSERT_FALSE(listing.defined_symbols.empty());
        ASSERT_FALSE(listing.sections.empty());
        LoadedMachO loaded(fixture(GetParam(), arch, ".dylib"));
        klcrash_async_macho image;
        ASSERT_EQ(
            klcrash_async_macho_init(&image, klcrash_async_task_self(), "fixture", loaded.header_address()),
            KLCRASH_ESUCCESS);
        EXPECT_EQ(image.m64, is_64_bit(arch));
        EXPECT_EQ(klcrash_async_macho_cpu_type(&image), arch.cpu_type);
        EXPECT_STREQ(image.name, "fixture");

        for (const auto& segment : listing.segments) {
            klcrash_async_macho_segment mapped;
            ASSERT_EQ(klcrash_async_macho_map_segment(&image, segment.name.c_str(), &mapped),
                      KLCRASH_ESUCCESS)
                << segment.name;
            // The listing has addresses as linked. The slide moves them to where the fixture was
            // loaded: linked at 0x4000 with a slide of 0x10000, a segment is expected at 0x14000.
            EXPECT_EQ(mapped.mobj.task_address, segment.vmaddr + loaded.slide()) << segment.name;
            EXPECT_EQ(mapped.mobj.length, segment.vmsize) << segment.name;
            if (segment.name == "__TEXT") {
                // text_size must be the segment's size in memory, as the address range check of an
                // image builds on it.
                EXPECT_EQ(image.text_size, segment.vmsize);
            }
            klcrash_async_macho_segment_free(&mapped);
        }
        for (const auto& section : listing.sections) {
            klcrash_async_mobject mapped;
            ASSERT_EQ(klcrash_async_macho_map_section(&image, section.segment.c_str(), section.name.c_str(),
                                                      &mapped),
                      KLCRASH_ESUCCESS)
                << section.segment << "," << section.name;
            EXPECT_EQ(mapped.task_address, section.address + loaded.slide()) << section.name;
            EXPECT_EQ(mapped.length, section.size) << section.name;
        }
        klcrash_async_mobject missing;
        // Both halves of the name have to match: first a real segment with an unknown section,
        // then a known section name in an unknown segment.
        EXPECT_EQ(klcrash_async_macho_map_section(&image, "__TEXT", "__nothing", &missing),
                  KLCRASH_ENOTFOUND);
        EXPECT_EQ(klcrash_async_macho_map_section(&image, "__NOSEG", "__text", &missing), KLCRASH_ENOTFOUND);

        // upper_bound steps to the next distinct address, so of several names at one address only
        // the first is checked. With two names at 0x1000 and one at 0x1010, the loop runs twice. A
        // lookup by address can report just one of them.
        for (auto it = listing.defined_symbols.begin(); it != listing.defined_symbols.end();
             it = listing.defined_symbols.upper_bound(it->first)) {
            const uint64_t address = it->first + loaded.slide();
            uint64_t by_name = 0;
            ASSERT_EQ(klcrash_async_macho_find_symbol_by_name(&image, it->second.c_str(), &by_name),
                      KLCRASH_ESUCCESS)
                << it->second;
            EXPECT_EQ(by_name, address) << it->second;
            // The symbol table order is nm's order, so the first name listed at an address is the one met
            // first.
            Found found;
            // One byte past the start, so the lookup has to find the symbol holding the address
            // and report where it begins.
            ASSERT_EQ(klcrash_async_macho_find_symbol_by_pc(&image, address + 1, record, &found),
                      KLCRASH_ESUCCESS);
            EXPECT_EQ(found.address, address);
            EXPECT_EQ(found.name, it->second);
            // The callback must run once for the final match and not for each candidate on the
            // way.
            EXPECT_EQ(found.calls, 1);
        }
        uint64_t unused = 0;
        EXPECT_EQ(klcrash_async_macho_find_symbol_by_name(&image, "_no_such_symbol", &unused),
                  KLCRASH_ENOTFOUND);
        klcrash_async_macho_free(&image);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MachOImage, ::testing::Values("symbols", "objc_methods"));

// Base for tests that alter a loaded fixture through offsets from its Mach-O header. The fixed
// offsets below fit 64-bit images only.
class MachOFixture : public ::testing::Test {
protected:
    // The size of a 64-bit Mach-O header, right after which the load commands begin.
    static constexpr uint64_t first_command = 32;
    // Behind cmd and cmdsize (8 bytes), the name (16), four 8-byte address and size fields (32)
    // and two protections (8).
    static constexpr uint64_t nsects_offset = 64;  // in a 64-bit segment command

    // Offset of the n-th load command of the loaded fixture.
    static uint64_t command_offset(const LoadedMachO& loaded, int n) {
        // Adds up the cmdsize fields, each 4 bytes into its command. For n = 0 this is 32; for n =
        // 1 with a first command of 72 bytes it is 104.
        uint64_t offset = first_command;
        for (int i = 0; i < n; ++i) {
            offset += loaded.peek<uint32_t>(offset + 4);
        }
        return offset;
    }

    // Fills the fixture's image member. After a success the test has to free it; after a failure
    // there is nothing to free.
    klcrash_error_t init(const LoadedMachO& loaded) {
        return klcrash_async_macho_init(&image, klcrash_async_task_self(), "fixture",
                                        loaded.header_address());
    }

    klcrash_async_macho image{};
};

TEST_F(MachOFixture, ContainsTheTextRangeOnly) {
    LoadedMachO loaded(fixture("symbols", architectures[0], ".dylib"));
    ASSERT_EQ(init(loaded), KLCRASH_ESUCCESS);
    const uint64_t start = loaded.header_address();
    EXPECT_TRUE(klcrash_async_macho_contains_address(&image, start));
    // The text range is half open: its last byte is inside, the address after it is not.
    EXPECT_TRUE(klcrash_async_macho_contains_address(&image, start + image.text_size - 1));
    EXPECT_FALSE(klcrash_async_macho_contains_address(&image, start + image.text_size));
    EXPECT_FALSE(klcrash_async_macho_contains_address(&image, start - 1));
    klcrash_async_macho_free(&image);
}

TEST_F(MachOFixture, MalformedHeadersAreRejected) {
    struct Case {
        const char* what;
        uint64_t offset;  // 0 = header magic; otherwise relative to the first (__TEXT) command
        uint32_t value;
        klcrash_error_t status;
    };
    // The offsets go to patch as they are, counted from the header's start. Offset 44 is the
    // second half of the first eight name bytes, so "__TEXT" turns into "__TEXXXX" and no segment
    // matches. Offset 20 is the header's total size of the load commands. The fat magic is written
    // so that its bytes lie in memory as CA FE BA BE.
    const Case cases[] = {
        {"fat magic", 0, 0xBEBAFECA, KLCRASH_EINVAL},
        {"unknown magic", 0, 0x12345678, KLCRASH_EINVAL},
        {"no __TEXT segment", first_command + 8 + 4, 0x58585858, KLCRASH_EINVAL},
        {"commands past readable memory", 20, 0x7FFFFFF0, KLCRASH_ENOMEM},
    };
    for (const Case& c : cases) {
        // Loaded afresh for each case, so only one field is wrong at a time.
        LoadedMachO loaded(fixture("symbols", architectures[1], ".dylib"));
        loaded.patch<uint32_t>(c.offset, c.value);
        EXPECT_EQ(init(loaded), c.status) << c.what;
        // A refused image is left without a name.
        EXPECT_EQ(image.name, nullptr) << c.what;
    }
}

TEST_F(MachOFixture, CommandWalkEndsAtACommandSmallerThanItsHead) {
    LoadedMachO loaded(fixture("symbols", architectures[0], ".dylib"));
    // Sets the second command's cmdsize to 4, less than the 8 bytes that cmd and cmdsize take
    // themselves.
    loaded.patch<uint32_t>(command_offset(loaded, 1) + 4, 4);
    ASSERT_EQ(init(loaded), KLCRASH_ESUCCESS);
    int commands = 0;
    // A null command asks for the first one; each result is then the starting point for the next.
    for (void* command = nullptr; (command = klcrash_async_macho_next_command(&image, command)) != nullptr;) {
        ++commands;
    }
    // The second command is still handed out, but its size gives no way to step past it, so the
    // walk stops there instead of looping or misreading.
    EXPECT_EQ(commands, 2);
    // The symbol table command lies behind the broken one and can no longer be reached.
    EXPECT_EQ(klcrash_async_macho_find_command(&image, lc_symtab), nullptr);
    klcrash_async_macho_free(&image);
}

TEST_F(MachOFixture, SectionSearchInASegmentWithoutSectionsFindsNothing) {
    LoadedMachO loaded(fixture("symbols", architectures[0], ".dylib"));
    // Only the count is cleared; the section headers still lie behind the command, so the search
    // must go by the count.
    loaded.patch<uint32_t>(first_command + nsects_offset, 0);
    ASSERT_EQ(init(loaded), KLCRASH_ESUCCESS);
    klcrash_async_mobject section;
    EXPECT_EQ(klcrash_async_macho_map_section(&image, "__TEXT", "__text", &section), KLCRASH_ENOTFOUND);
    klcrash_async_macho_free(&image);
}

TEST_F(MachOFixture, BrokenSymbolTablesAreReported) {
    for (const Arch& arch : architectures) {
        LoadedMachO loaded(fixture("symbols", arch, ".dylib"));
        ASSERT_EQ(init(loaded), KLCRASH_ESUCCESS);
        // These point at the load commands the lookups read, so writing through them changes what
        // the next lookup finds.
        auto* symtab = static_cast<unsigned char*>(klcrash_async_macho_find_command(&image, lc_symtab));
        auto* dysymtab = static_cast<unsigned char*>(klcrash_async_macho_find_command(&image, 0xB));
        ASSERT_NE(symtab, nullptr);
        ASSERT_NE(dysymtab, nullptr);
        // The last byte of the text lies inside the image, so the address gives no reason for the
        // failures below.
        const uint64_t pc = loaded.header_address() + image.text_size - 1;
        Found found;

        // The number of entries in the whole table. Used as the count of globals, it overruns as
        // soon as the globals do not start at entry 0: 9 entries starting at 5 would end at 14.
        const uint32_t nsyms = *reinterpret_cast<uint32_t*>(symtab + 12);
        *reinterpret_cast<uint32_t*>(dysymtab + 20) = nsyms;  // nextdefsym: globals now run past the table
        EXPECT_EQ(klcrash_async_macho_find_symbol_by_pc(&image, pc, record, &found), KLCRASH_EINVAL);
        *reinterpret_cast<uint32_t*>(dysymtab + 20) = 0;

        // The count of globals is 0 again, so the ranges fit the table and the reader can be
        // opened.
        klcrash_async_macho_symtab_reader reader;
        ASSERT_EQ(klcrash_async_macho_symtab_reader_init(&reader, &image), KLCRASH_ESUCCESS);
        // The name offset is the first field of an entry in both sizes, so only the step between
        // entries depends on the architecture.
        for (uint32_t i = 0; i < reader.nsyms; ++i) {
            auto* entry = const_cast<unsigned char*>(static_cast<const unsigned char*>(reader.symtab)) +
                          nlist_size(arch) * i;
            *reinterpret_cast<uint32_t*>(entry) = 0x7FFFFFFF;  // every name starts outside __LINKEDIT
        }
        klcrash_async_macho_symtab_reader_free(&reader);
        // The reader is gone, but its entries were changed in the loaded image itself, so this
        // lookup meets the bad name offsets.
        EXPECT_EQ(klcrash_async_macho_find_symbol_by_pc(&image, pc, record, &found), KLCRASH_EINVAL);

        *reinterpret_cast<uint32_t*>(symtab + 8) = 0x7FFFFFF0;  // symoff outside __LINKEDIT
        // Here the table cannot be reached at all, which has a status of its own, unlike a table
        // with contradictory contents.
        EXPECT_EQ(klcrash_async_macho_find_symbol_by_pc(&image, pc, record, &found), KLCRASH_EINTERNAL);
        // found was passed to all three lookups, so this shows that none of them reported a symbol
        // before failing.
        EXPECT_EQ(found.calls, 0);
        klcrash_async_macho_free(&image);
    }
}

TEST_F(MachOFixture, ThumbDefinitionsReportAnOddAddress) {
    LoadedMachO loaded(fixture("symbols", architectures[1], ".dylib"));
    ASSERT_EQ(init(loaded), KLCRASH_ESUCCESS);
    uint64_t visible = 0;
    // Looked up before the flag is set, so this is the plain, even address.
    ASSERT_EQ(klcrash_async_macho_find_symbol_by_name(&image, "_visible", &visible), KLCRASH_ESUCCESS);
    klcrash_async_macho_symtab_reader reader;
    ASSERT_EQ(klcrash_async_macho_symtab_reader_init(&reader, &image), KLCRASH_ESUCCESS);
    for (uint32_t i = 0; i < reader.nsyms; ++i) {
        const auto entry = klcrash_async_macho_symtab_reader_read(&reader, reader.symtab, i);
        if (std::string(klcrash_async_macho_symtab_reader_symbol_name(&reader, entry.n_strx)) == "_visible") {
            // The 16-byte entry size fits the arm64 fixture. The descriptor field is 6 bytes in,
            // after the name offset (4), type (1) and section (1); bit 0x0008 in it marks a Thumb
            // definition.
            auto* raw = const_cast<unsigned char*>(static_cast<const unsigned char*>(reader.symtab)) + 16 * i;
            *reinterpret_cast<uint16_t*>(raw + 6) |= 0x0008;
        }
    }
    klcrash_async_macho_symtab_reader_free(&reader);
    Found found;
    // The flag raises the symbol's address by one, so the pc is taken beyond that: for a symbol at
    // 0x4000 the lookup is at 0x4002 and the reported address 0x4001.
    ASSERT_EQ(klcrash_async_macho_find_symbol_by_pc(&image, visible + 2, record, &found), KLCRASH_ESUCCESS);
    EXPECT_EQ(found.name, "_visible");
    EXPECT_EQ(found.address, visible | 1);
    klcrash_async_macho_free(&image);
}

}  // namespace
