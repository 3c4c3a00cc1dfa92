/*
 * Checks compact unwinding on hand-made input: how 32-bit encodings decode into entries, how
 * saved-register orders pack into a number, how a program counter is looked up in an unwind-info
 * section, and when an entry cannot be applied. The lookups go through UnwindSection, which
 * appends words in file order: header() comes first, then the common encodings it announced, the
 * index, and the pages. The offsets in the index are worked out by hand and must match what was
 * appended. Each find() starts a fresh reader, so its result may come from opening the section or
 * from searching it.
 */
#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/thread/cpu_registers.h"
#include "crashreporter/unwind/compact_unwind.h"
#include "tests/crashreporter/unwind/dwarf_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

namespace mach = klcrash::mach;
using klcrash::async::arm64_reg::lr;
using klcrash::async::arm64_reg::x19;

std::vector<uint32_t> registers_of(const klcrash_async_cfe_entry& entry) {
    return {entry.registers, entry.registers + entry.register_count};
}

TEST(CompactUnwindEntryTest, DecodesArm64Encodings) {
    klcrash_async_cfe_entry entry;
    // Top byte 4 is the frame mode. 0x11 sets bits 0 and 4, the pairs x19/x20 and x27/x28. Four
    // registers of 8 bytes lie below the frame pointer, so the list starts at -32, lowest address
    // first: x28, x27, x20, x19.
    ASSERT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeArm64, 0x04000011), KLCRASH_ESUCCESS);
    EXPECT_EQ(entry.type, KLCRASH_ASYNC_CFE_TYPE_FRAME_PTR);
    EXPECT_EQ(registers_of(entry), (std::vector<uint32_t>{x19 + 9, x19 + 8, x19 + 1, x19}));
    EXPECT_EQ(static_cast<int64_t>(entry.stack_offset), -32);

    // Mode 2 keeps the stack size in bits 12 to 23, in units of 16 bytes: 3 * 16 = 48.
    ASSERT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeArm64, 0x02003000), KLCRASH_ESUCCESS);
    EXPECT_EQ(entry.type, KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_IMMD);
    EXPECT_EQ(entry.stack_offset, 48u);
    EXPECT_EQ(entry.return_address_register, lr);

    ASSERT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeArm64, 0x03001234), KLCRASH_ESUCCESS);
    EXPECT_EQ(entry.type, KLCRASH_ASYNC_CFE_TYPE_DWARF);
    EXPECT_EQ(entry.stack_offset, 0x1234u);
    ASSERT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeArm64, 0), KLCRASH_ESUCCESS);
    EXPECT_EQ(entry.type, KLCRASH_ASYNC_CFE_TYPE_NONE);
    EXPECT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeArm64, 0x05000000), KLCRASH_ENOTSUP);
    EXPECT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypePowerPC, 0x01000000), KLCRASH_ENOTSUP);
}

TEST(CompactUnwindEntryTest, DecodesX86Encodings) {
    klcrash_async_cfe_entry entry;
    // Frame: saved registers 2 words below rbp: rbx then r12 (compact numbers 1, 2).
    ASSERT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeX86_64, 0x01020011), KLCRASH_ESUCCESS);
    // Bits 16 to 23 hold 2 words: -2 * 8 = -16.
    EXPECT_EQ(static_cast<int64_t>(entry.stack_offset), -16);
    // The low bits hold 3 bits per register: 0x11 is 1 then 2, which become the thread state's
    // numbers 4 and 13.
    EXPECT_EQ(registers_of(entry), (std::vector<uint32_t>{4, 13}));
    // A gap in the middle keeps its slot.
    ASSERT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeX86_64, 0x01030000 | 1 | (6 << 6)),
              KLCRASH_ESUCCESS);
    // The three fields hold 1, 0 and 6; dropping the 0 would make the last register be read one
    // word too low.
    EXPECT_EQ(registers_of(entry), (std::vector<uint32_t>{4, klcrash_async_cfe_reg_none, 1}));
    EXPECT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeX86_64, 0x01010007), KLCRASH_EINVAL);

    // Frameless indirect, 32-bit: immediate at offset 3, adjust 2 words.
    ASSERT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeX86, 0x03034000), KLCRASH_ESUCCESS);
    EXPECT_EQ(entry.type, KLCRASH_ASYNC_CFE_TYPE_FRAMELESS_INDIRECT);
    EXPECT_EQ(entry.stack_offset, 3u);
    // Bits 13 to 15 of the encoding hold 2, in words of this CPU: 2 * 4 = 8 bytes. The 3 above is
    // a byte offset into the function and is not scaled.
    EXPECT_EQ(entry.stack_adjust, 8u);
    EXPECT_EQ(klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeX86_64, 0x06000000), KLCRASH_ENOTSUP);
}

TEST(CompactUnwindEntryTest, PermutationsRoundTrip) {
    for (uint32_t count = 1; count <= 6; ++count) {
        // Every ordered choice of count registers out of six.
        std::vector<uint32_t> pool = {1, 2, 3, 4, 5, 6};
        // next_permutation starts from the sorted pool and returns false after the last of the 720
        // orders, so each order is tried; for small counts the same choice comes up repeatedly.
        do {
            std::vector<uint32_t> chosen(pool.begin(), pool.begin() + count);
            const uint32_t permutation = klcrash_async_cfe_register_encode_permutation(chosen.data(), count);
            EXPECT_LT(permutation, 1024u);
            std::vector<uint32_t> decoded(count);
            ASSERT_EQ(klcrash_async_cfe_register_decode_permutation(permutation, count, decoded.data()),
                      KLCRASH_ESUCCESS);
            EXPECT_EQ(decoded, chosen) << count << " " << permutation;
        } while (std::next_permutation(pool.begin(), pool.end()));
    }
    uint32_t registers[7];
    EXPECT_EQ(klcrash_async_cfe_register_decode_permutation(0, 7, registers), KLCRASH_EINVAL);
    EXPECT_EQ(klcrash_async_cfe_register_encode_permutation(registers, 0), 0u);
}

// An unwind-info section: header, common encodings, first-level index and second-level pages.
class UnwindSection {
public:
    UnwindSection& header(uint32_t version, uint32_t common_count, uint32_t index_count) {
        // Seven words, 28 bytes. The common encodings start right behind them and the index behind
        // those; the empty personality array gets the same offset as the index. With one common
        // encoding the index is at 28 + 4 = 32.
        bytes_.u32(version).u32(28).u32(common_count).u32(28 + 4 * common_count).u32(0);
        bytes_.u32(28 + 4 * common_count).u32(index_count);
        return *this;
    }
    DwarfBytes& bytes() { return bytes_; }

    klcrash_error_t find(uint64_t pc, uint64_t* base, uint32_t* encoding) {
        BytesObject object(bytes_);
        klcrash_async_cfe_reader reader;
        const klcrash_error_t status =
            klcrash_async_cfe_reader_init(&reader, object.get(), mach::kCpuTypeArm64);
        return status != KLCRASH_ESUCCESS ? status
                                          : klcrash_async_cfe_reader_find_pc(&reader, pc, base, encoding);
    }

private:
    DwarfBytes bytes_;
};

TEST(CompactUnwindReaderTest, OneRealIndexEntryIsValid) {
    // One common encoding; index: [0x1000 -> regular page], sentinel 0x2000.
    UnwindSection section;
    section.header(1, 1, 2).bytes().u32(0x02000000);
    // Header, one common encoding and two index entries of 12 bytes: the page starts at 56.
    const uint32_t page = 28 + 4 + 24;
    // An index entry is a function offset, a page offset and an LSDA offset. The last entry has no
    // page and marks where the covered code ends.
    section.bytes().u32(0x1000).u32(page).u32(0).u32(0x2000).u32(0).u32(0);
    // A regular page (kind 2): its entries start 8 bytes in, two of them, each a function offset
    // with its full encoding.
    section.bytes().u32(2).u16(8).u16(2).u32(0x1000).u32(0x04000001).u32(0x1800).u32(0x04000010);
    uint64_t base = 0;
    uint32_t encoding = 0;
    ASSERT_EQ(section.find(0x1000, &base, &encoding), KLCRASH_ESUCCESS);
    EXPECT_EQ(base, 0x1000u);
    EXPECT_EQ(encoding, 0x04000001u);
    ASSERT_EQ(section.find(0x1FFF, &base, &encoding), KLCRASH_ESUCCESS);
    EXPECT_EQ(encoding, 0x04000010u);
    EXPECT_EQ(section.find(0x2000, &base, &encoding), KLCRASH_ENOTFOUND);
    EXPECT_EQ(section.find(0xFFF, &base, &encoding), KLCRASH_ENOTFOUND);
}

TEST(CompactUnwindReaderTest, CompressedPagesUseCommonThenPageEncodings) {
    UnwindSection section;
    section.header(1, 2, 2).bytes().u32(0x02000000).u32(0x02001000);
    const uint32_t page = 28 + 8 + 24;
    section.bytes().u32(0x1000).u32(page).u32(0).u32(0x2000).u32(0).u32(0);
    // Entries: +0 common 1, +0x10 page-local 0 (index 2), +0x20 page-local 1 (index 3).
    section.bytes().u32(3).u16(12).u16(3).u16(24).u16(2);
    // The low 24 bits count from the index entry's 0x1000 and the top 8 pick the encoding. Indexes
    // below the common count of 2 are common ones; the rest count on into the page's own, so 3 is
    // page encoding 3 - 2 = 1, which is 0x04000002.
    section.bytes().u32(0x000000 | (1u << 24)).u32(0x000010 | (2u << 24)).u32(0x000020 | (3u << 24));
    section.bytes().u32(0x04000001).u32(0x04000002);
    const struct {
        uint64_t pc;
        uint64_t base;
        uint32_t encoding;
    } cases[] = {{0x1000, 0x1000, 0x02001000}, {0x1010, 0x1010, 0x04000001}, {0x1FFF, 0x1020, 0x04000002}};
    for (const auto& c : cases) {
        uint64_t base = 0;
        uint32_t encoding = 0;
        ASSERT_EQ(section.find(c.pc, &base, &encoding), KLCRASH_ESUCCESS) << c.pc;
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(encoding, c.encoding);
    }
}

TEST(CompactUnwindReaderTest, RejectsMalformedSections) {
    uint64_t base = 0;
    uint32_t encoding = 0;
    UnwindSection sentinel_only;
    sentinel_only.header(1, 0, 1).bytes().u32(0x1000).u32(0).u32(0);
    EXPECT_EQ(sentinel_only.find(0x1000, &base, &encoding), KLCRASH_ENOTFOUND);
    UnwindSection empty;
    empty.header(1, 0, 0);
    EXPECT_EQ(empty.find(0x1000, &base, &encoding), KLCRASH_ENOTFOUND);
    UnwindSection version2;
    version2.header(2, 0, 0);
    EXPECT_EQ(version2.find(0x1000, &base, &encoding), KLCRASH_ENOTSUP);
    UnwindSection short_header;
    short_header.bytes().u32(1).u32(28);
    EXPECT_EQ(short_header.find(0x1000, &base, &encoding), KLCRASH_EINVAL);
    UnwindSection index_outside;
    index_outside.header(1, 0, 50);
    EXPECT_EQ(index_outside.find(0x1000, &base, &encoding), KLCRASH_EINVAL);
    UnwindSection odd_page;
    // The page offset 52 is 28 + 24, so the page is found and its kind, 7, is what gets refused.
    odd_page.header(1, 0, 2).bytes().u32(0x1000).u32(52).u32(0).u32(0x2000).u32(0).u32(0).u32(7).u32(0);
    EXPECT_EQ(odd_page.find(0x1000, &base, &encoding), KLCRASH_EINVAL);
    UnwindSection entries_outside;
    entries_outside.header(1, 0, 2).bytes().u32(0x1000).u32(52).u32(0).u32(0x2000).u32(0).u32(0);
    // 100 entries of 8 bytes are claimed, but the section ends with the page header.
    entries_outside.bytes().u32(2).u16(8).u16(100);
    EXPECT_EQ(entries_outside.find(0x1000, &base, &encoding), KLCRASH_EINVAL);
    UnwindSection local_outside;
    local_outside.header(1, 0, 2).bytes().u32(0x1000).u32(52).u32(0).u32(0x2000).u32(0).u32(0);
    // Encoding index 5 points past both tables: there are no common encodings and the page claims
    // one.
    local_outside.bytes().u32(3).u16(12).u16(1).u16(16).u16(1).u32(5u << 24);
    EXPECT_EQ(local_outside.find(0x1000, &base, &encoding), KLCRASH_EINVAL);
    klcrash_async_cfe_reader reader;
    BytesObject object(empty.bytes());
    EXPECT_EQ(klcrash_async_cfe_reader_init(&reader, object.get(), mach::kCpuTypeArm), KLCRASH_ENOTSUP);
}

TEST(CompactUnwindEntryTest, ApplyRefusesWhatItCannotUnwind) {
    klcrash_async_thread_state state;
    klcrash_async_thread_state_init(&state, mach::kCpuTypeX86_64);
    klcrash_async_thread_state next;
    klcrash_async_cfe_entry entry;
    klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeX86_64, 0x04000010);  // DWARF
    EXPECT_EQ(klcrash_async_cfe_entry_apply(klcrash_async_task_self(), 0, &state, &entry, &next),
              KLCRASH_ENOTSUP);
    klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeX86_64, 0x01000000);  // frame, but no FP known
    EXPECT_EQ(klcrash_async_cfe_entry_apply(klcrash_async_task_self(), 0, &state, &entry, &next),
              KLCRASH_ENOTFOUND);
    klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeX86_64, 0x02010000);  // frameless, no SP known
    EXPECT_EQ(klcrash_async_cfe_entry_apply(klcrash_async_task_self(), 0, &state, &entry, &next),
              KLCRASH_ENOTFOUND);
    klcrash_async_cfe_entry_init(&entry, mach::kCpuTypeArm64, 0x04000000);  // another CPU's entry
    // With a frame pointer known, the refusal cannot come from a missing register as it did above;
    // the CPU mismatch has to cause it.
    klcrash_async_thread_state_set_reg(&state, KLCRASH_ASYNC_REG_FP, 0x1000);
    EXPECT_EQ(klcrash_async_cfe_entry_apply(klcrash_async_task_self(), 0, &state, &entry, &next),
              KLCRASH_ENOTSUP);
}

}  // namespace
