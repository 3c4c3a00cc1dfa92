/*
 * Checks lookups in the search table of .eh_frame_hdr, first on small headers made by hand and
 * then on the one in the running test program. The hand-made ones fix which entry a pc selects and
 * which headers are refused. The last test walks the program's .eh_frame and, for the first and
 * last pc of the FDEs it meets, holds the index, the ELF lookup and, for a sample, a linear search
 * against each other.
 */
#include "crashreporter/unwind/eh_frame_index.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/unwind/dwarf_cfi.h"
#include "crashreporter/unwind/dwarf_entry.h"
#include "crashreporter/unwind/elf_fde_lookup.h"
#include "tests/crashreporter/unwind/dwarf_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An index header: version, encodings of the section pointer, the count and the table.
DwarfBytes index_header(uint8_t version, uint8_t table_encoding, uint32_t count) {
    // 0x03 is an absolute unsigned 4-byte value, used for both the section pointer 0x5000 and the
    // count. This fixed part is 12 bytes, and callers append the table.
    DwarfBytes bytes{version, 0x03, 0x03, table_encoding};
    return bytes.u32(0x5000).u32(count);
}

klcrash_error_t find(const DwarfBytes& hdr, uint64_t pc, klcrash_async_eh_frame_index_entry* entry) {
    return klcrash_async_eh_frame_index_find(klcrash_async_task_self(), hdr.address(), hdr.size(), pc, entry);
}

TEST(EhFrameIndexTest, SearchesTheTable) {
    // Entries at hdr+0x100 -> FDE hdr+0x1000, hdr+0x200 -> hdr+0x2000, hdr+0x300 -> hdr+0x3000.
    DwarfBytes hdr = index_header(1, 0x3B, 3);
    // 0x3B is a signed 4-byte value relative to the header's start, so the pairs hold plain
    // distances. They are in ascending order, as a search by start address needs.
    for (uint32_t i = 1; i <= 3; ++i) {
        hdr.u32(i * 0x100).u32(i * 0x1000);
    }
    // Taken after the table is complete, since appending can move the bytes.
    const uint64_t base = hdr.address();
    klcrash_async_eh_frame_index_entry entry{};
    EXPECT_EQ(find(hdr, base + 0xFF, &entry), KLCRASH_ENOTFOUND);
    // The entry chosen is the last whose start is not above the pc: 0x1FF still belongs to 0x100.
    // The table has starts but no ends, so 0x9999 yields the last entry, and a caller must check
    // the FDE's own range.
    const struct {
        uint64_t pc;
        uint64_t fde;
    } cases[] = {{0x100, 0x1000}, {0x1FF, 0x1000}, {0x200, 0x2000},
                 {0x2FF, 0x2000}, {0x300, 0x3000}, {0x9999, 0x3000}};
    for (const auto& c : cases) {
        ASSERT_EQ(find(hdr, base + c.pc, &entry), KLCRASH_ESUCCESS) << c.pc;
        EXPECT_EQ(entry.fde_address, base + c.fde) << c.pc;
        EXPECT_EQ(entry.eh_frame_address, 0x5000u);
    }
}

TEST(EhFrameIndexTest, RejectsHeadersItCannotSearch) {
    klcrash_async_eh_frame_index_entry entry{};
    EXPECT_EQ(find(index_header(2, 0x3B, 0), 0, &entry), KLCRASH_ENOTSUP);
    // An absolute table encoding is unsupported, while 0xFF, which marks an omitted table, and a
    // count of 0 just find nothing.
    EXPECT_EQ(find(index_header(1, 0x03, 0), 0, &entry), KLCRASH_ENOTSUP);
    EXPECT_EQ(find(index_header(1, 0xFF, 0), 0, &entry), KLCRASH_ENOTFOUND);
    EXPECT_EQ(find(index_header(1, 0x3B, 0), 0, &entry), KLCRASH_ENOTFOUND);
    // A count the header's size cannot hold.
    EXPECT_EQ(find(index_header(1, 0x3B, 100).u32(0).u32(0), 0, &entry), KLCRASH_EINVAL);
    EXPECT_EQ(find(DwarfBytes{1, 0x03}, 0, &entry), KLCRASH_EINVAL);
}

// The index, the ELF FDE lookup built on it and a walk of ".eh_frame" agree on the FDEs of this
// test program, whose CIEs lie both near their FDEs and far from them.
TEST(EhFrameIndexTest, AgreesWithTheLinearWalkOnThisProgram) {
    klcrash_async_image_list* images = klcrash_loaded_images();
    klcrash_async_image_list_set_reading(images, true);
    const klcrash_async_image* image =
        klcrash_async_image_list_image_containing_address(images, reinterpret_cast<uint64_t>(&index_header));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->format, KLCRASH_ASYNC_IMAGE_ELF);
    const klcrash_async_elf& elf = image->elf;
    klcrash_async_image_list_set_reading(images, false);
    ASSERT_NE(elf.eh_frame_hdr_address, 0u);
    // This lookup serves to learn where .eh_frame starts, which the header records; the pc just
    // has to be one that the index covers.
    klcrash_async_eh_frame_index_entry first{};
    ASSERT_EQ(klcrash_async_eh_frame_index_find(klcrash_async_task_self(), elf.eh_frame_hdr_address,
                                                elf.eh_frame_hdr_size,
                                                reinterpret_cast<uint64_t>(&index_header), &first),
              KLCRASH_ESUCCESS);

    // The section ends with a zero terminator; map what is readable from its start.
    klcrash_async_mobject section{};
    // 64 MiB is an upper bound for the mapping, not the section's size; the walk stops at the
    // terminator.
    ASSERT_EQ(klcrash_async_mobject_init(&section, klcrash_async_task_self(), first.eh_frame_address,
                                         64 << 20, false),
              KLCRASH_ESUCCESS);
    klcrash_async_dwarf_frame_reader reader{};
    klcrash_async_dwarf_frame_reader_init(&reader, &section, first.eh_frame_address,
                                          klcrash_async_byteorder_native(), true, false);
    // Every FDE is looked up through the index; a spread of them also by a walk from the start,
    // which costs a pass over the section each.
    constexpr int walk_every = 64;
    int checked = 0;
    int fdes = 0;
    int near_cies = 0, far_cies = 0;  // FDEs mapped in one window with their CIE, or apart
    uint64_t address = first.eh_frame_address;
    for (;;) {
        klcrash::async::dwarf_entry_header header{};
        klcrash_async_dwarf_opstream content{};
        ASSERT_EQ(klcrash::async::read_dwarf_entry_header(&reader, address, &header, &content),
                  KLCRASH_ESUCCESS);
        if (header.length == 0) {
            break;
        }
        if (header.id != 0) {
            klcrash_async_dwarf_fde_info fde{};
            klcrash_async_dwarf_cie_info cie{};
            ASSERT_EQ(
                klcrash::async::klcrash_async_dwarf_fde_info_init<uint64_t>(&fde, &cie, &reader, address),
                KLCRASH_ESUCCESS);
            // pc_end is exclusive, so pc_end - 1 is the last pc inside. An off-by-one in a lookup
            // would pick a neighbour at one of these edges. An FDE with an empty range has no pc
            // to look up and is skipped.
            for (uint64_t pc : {fde.pc_start, fde.pc_end - 1}) {
                if (fde.pc_end <= fde.pc_start) {
                    continue;
                }
                klcrash_async_eh_frame_index_entry indexed{};
                ASSERT_EQ(
                    klcrash_async_eh_frame_index_find(klcrash_async_task_self(), elf.eh_frame_hdr_address,
                                                      elf.eh_frame_hdr_size, pc, &indexed),
                    KLCRASH_ESUCCESS);
                EXPECT_EQ(indexed.fde_address, address) << std::hex << pc;
                klcrash_async_elf_fde found{};
                ASSERT_EQ(klcrash_async_elf_find_fde(klcrash_async_task_self(), &elf, pc, &found),
                          KLCRASH_ESUCCESS);
                EXPECT_EQ(found.fde.fde_offset, fde.fde_offset);
                EXPECT_EQ(found.cie.cie_offset, cie.cie_offset);
                (found.reader.cie_object != nullptr ? far_cies : near_cies) += 1;
                // found is made anew for the next pc, so it has to be released in this pass.
                klcrash_async_elf_fde_free(&found);
                ++checked;
                // fdes goes up after this loop, so the FDEs numbered 0, 64, 128 and so on get the
                // walk, for both pcs.
                if (fdes % walk_every != 0) {
                    continue;
                }
                klcrash_async_dwarf_fde_info walked{};
                ASSERT_EQ(klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, pc, &walked, &cie),
                          KLCRASH_ESUCCESS);
                EXPECT_EQ(walked.fde_offset, fde.fde_offset);
            }
        }
        fdes += header.id != 0 ? 1 : 0;
        address = header.content_address + header.length;
    }
    klcrash_async_mobject_free(&section);
    // Guards against passing with little or nothing compared, and shows that both placements of
    // the CIE occurred.
    EXPECT_GT(checked, 100);
    EXPECT_GT(near_cies, 0);
    EXPECT_GT(far_cies, 0);
}

}  // namespace
