/*
 * Builds small call-frame sections byte by byte and checks that the reader finds, parses or
 * refuses their entries. Section lays out CIEs and FDEs and hands back their offsets, a
 * BytesObject presents the finished bytes to the code under test, and a frame reader over that
 * object answers lookups by pc or by entry address. Expected offsets and pcs are worked out from
 * the same layout, so a change to what Section writes shifts the numbers in the tests. A CIE must
 * be written before the FDEs that name it, and all entries before the object is made.
 */
#include "crashreporter/unwind/dwarf_cfi.h"
#include "crashreporter/unwind/dwarf_cfa_state.h"
#include "crashreporter/unwind/eh_pointer.h"
#include "tests/crashreporter/unwind/dwarf_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using klcrash::async::gnu_ehptr_reader;
using klcrash::async::klcrash_async_dwarf_cie_info_init;
using klcrash::async::klcrash_async_dwarf_fde_info_init;

// 0x10 makes the value relative to the address of its own field, and 0x0B makes it a signed 4-byte
// number.
constexpr uint8_t pcrel_sdata4 = 0x1B;

// A call-frame section under construction. Offsets are from its start.
class Section {
public:
    // The flag picks the .debug_frame conventions: CIE id 0xFFFFFFFF, and FDEs that name their CIE
    // by section offset. Without it the .eh_frame ones apply: CIE id 0, and a distance back to the
    // CIE.
    explicit Section(bool debug_frame = false) : debug_frame_(debug_frame) {}

    // A CIE with the given augmentation string and augmentation data, returning its offset.
    size_t cie(const std::string& augmentation, const DwarfBytes& augmentation_data = {}, uint8_t version = 1,
               const DwarfBytes& instructions = DwarfBytes{0x0C, 7, 8}) {
        DwarfBytes body;
        body.u8(version).raw(augmentation.c_str(), augmentation.size() + 1);
        body.uleb(1).sleb(-8).uleb(16);
        // Only a leading z announces an augmentation length. Without it the data argument is
        // dropped, so "eh" and the empty string go straight on to the instructions.
        if (!augmentation.empty() && augmentation[0] == 'z') {
            body.uleb(augmentation_data.size()).bytes(augmentation_data);
        }
        body.bytes(instructions);
        return entry(debug_frame_ ? 0xFFFFFFFF : 0, body);
    }

    // An FDE for [address() + start, + range) with the pc written as a pc-relative 4-byte value.
    size_t fde(size_t cie_offset, uint64_t start, uint32_t range, const DwarfBytes& augmentation_data = {},
               bool has_augmentation = true,
               const DwarfBytes& instructions = DwarfBytes{0x40 | 1, 0x0E, 16}) {
        const size_t offset = bytes_.size();
        // In .eh_frame the pointer is the distance from the id field, 4 bytes into the entry, back
        // to the CIE. An FDE at offset 20 whose CIE is at 0 stores 24.
        const uint32_t cie_pointer =
            debug_frame_ ? static_cast<uint32_t>(cie_offset) : static_cast<uint32_t>(offset + 4 - cie_offset);
        // The pc field sits at offset + 8 in the final section.
        const uint64_t field = bytes_.address() + offset + 8;
        DwarfBytes body;
        // The stored value is the target minus the field's own address. With the FDE at offset 20
        // the field is at 28, so a start of 0x10000 is written as 0xFFE4. The range is a plain
        // length.
        body.u32(static_cast<uint32_t>(bytes_.address() + start - field)).u32(range);
        if (has_augmentation) {
            body.uleb(augmentation_data.size()).bytes(augmentation_data);
        }
        body.bytes(instructions);
        // The section's storage must not move once pc-relative fields are written.
        return entry(cie_pointer, body);
    }

    size_t entry(uint32_t id, const DwarfBytes& body) {
        const size_t offset = bytes_.size();
        // The length counts what follows it: the 4-byte id plus the body. A 12-byte body gives
        // length 16 and an entry of 20 bytes.
        bytes_.u32(static_cast<uint32_t>(body.size() + 4)).u32(id).bytes(body);
        return offset;
    }

    void terminate() { bytes_.u32(0); }
    DwarfBytes& bytes() { return bytes_; }
    uint64_t address() const { return bytes_.address(); }

    // Addresses come from the object, while tests derive expected pcs from address(); the two have
    // to agree for those checks to hold.
    klcrash_async_dwarf_frame_reader reader(const BytesObject& object) const {
        klcrash_async_dwarf_frame_reader reader;
        klcrash_async_dwarf_frame_reader_init(&reader, object.get(), object.address(),
                                              klcrash_async_byteorder_native(), true, debug_frame_);
        return reader;
    }

private:
    bool debug_frame_;
    DwarfBytes bytes_;
};

// Sections keep their storage in place: reserve before writing pc-relative fields.
Section make_section(bool debug_frame = false) {
    Section section(debug_frame);
    section.bytes().data().reserve(4096);
    return section;
}

TEST(DwarfCfiTest, FindsTheFdeCoveringAPc) {
    Section section = make_section();
    const size_t cie = section.cie("zR", DwarfBytes{pcrel_sdata4});
    section.fde(cie, 0x10000, 0x20);
    const size_t second = section.fde(cie, 0x10020, 0x40);
    section.terminate();
    BytesObject object(section.bytes());
    const klcrash_async_dwarf_frame_reader reader = section.reader(object);
    const uint64_t base = section.address();
    klcrash_async_dwarf_fde_info fde{};
    klcrash_async_dwarf_cie_info cie_info{};
    ASSERT_EQ(klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, base + 0x10020, &fde, &cie_info),
              KLCRASH_ESUCCESS);
    // fde_offset names the id field, 4 bytes past the entry's start, whereas cie_offset below
    // names the start itself.
    EXPECT_EQ(fde.fde_offset, second + 4);
    EXPECT_EQ(fde.pc_start, base + 0x10020);
    EXPECT_EQ(fde.pc_end, base + 0x10060);
    EXPECT_EQ(fde.cie_offset, cie);
    // zR with an augmentation length of 0: the instructions follow that byte at once.
    EXPECT_EQ(fde.instructions_offset, second + 8 + 8 + 1);
    EXPECT_EQ(fde.instructions_length, 3u);
    EXPECT_TRUE(cie_info.has_pointer_encoding);
    EXPECT_EQ(cie_info.pointer_encoding, pcrel_sdata4);
    EXPECT_EQ(cie_info.return_address_register, 16u);
    EXPECT_EQ(cie_info.data_alignment_factor, -8);
    EXPECT_EQ(cie_info.initial_instructions_length, 3u);

    // The zero terminator ends the walk.
    EXPECT_EQ(klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, base + 0x10060, &fde, &cie_info),
              KLCRASH_ENOTFOUND);
    EXPECT_EQ(klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, base + 0xFFFF, &fde, &cie_info),
              KLCRASH_ENOTFOUND);
}

TEST(DwarfCfiTest, SkipsTheLsdaPointerOfAnFde) {
    Section section = make_section();
    // P: absolute personality pointer; L: absolute LSDA pointer; R: pc-relative 4-byte pcs.
    const size_t cie = section.cie("zPLR", DwarfBytes{0x00}.u64(0xABCD).u8(0x00).u8(pcrel_sdata4));
    // The LSDA pointer's bytes would fail as instructions (0xFF is no opcode).
    const size_t fde_offset = section.fde(cie, 0x20000, 0x10, DwarfBytes{}.u64(0xFFFFFFFFFFFFFFFF));
    BytesObject object(section.bytes());
    const klcrash_async_dwarf_frame_reader reader = section.reader(object);
    klcrash_async_dwarf_fde_info fde{};
    klcrash_async_dwarf_cie_info cie_info{};
    ASSERT_EQ(
        klcrash_async_dwarf_fde_info_init<uint64_t>(&fde, &cie_info, &reader, section.address() + fde_offset),
        KLCRASH_ESUCCESS);
    EXPECT_TRUE(cie_info.has_personality_address);
    EXPECT_EQ(cie_info.personality_address, 0xABCDu);
    EXPECT_TRUE(cie_info.has_lsda_encoding);
    // One state runs both programs, and the CIE's must go first: it sets the CFA to register 7
    // plus 8, and the FDE's 0x0E then changes just the offset, to 16.
    klcrash::async::dwarf_cfa_state<uint64_t, int64_t> state;
    for (const auto& [offset, length] :
         {std::pair{cie_info.initial_instructions_offset, cie_info.initial_instructions_length},
          std::pair{fde.instructions_offset, fde.instructions_length}}) {
        EXPECT_EQ(state.eval_program(object.get(), 0, fde.pc_start, &cie_info, nullptr,
                                     klcrash_async_byteorder_native(), 0x01000007, section.address(), offset,
                                     length),
                  KLCRASH_ESUCCESS);
    }
    EXPECT_EQ(state.get_cfa_rule().offset, 16u);
}

TEST(DwarfCfiTest, ReadsTheSixtyFourBitFormAndDebugFrames) {
    Section debug = make_section(true);
    const size_t cie = debug.cie("");
    // No augmentation: pcs are absolute 8-byte values.
    DwarfBytes body;
    // Written by hand because fde() writes pc-relative 4-byte pcs, which a CIE without an R
    // encoding does not describe. The range is 0x30000 up to 0x30100, end excluded.
    body.u64(0x30000).u64(0x100).u8(0x40 | 2).u8(0x0E).uleb(24);
    debug.entry(static_cast<uint32_t>(cie), body);
    // A 64-bit FDE after it.
    DwarfBytes wide;
    // The 64-bit form widens the CIE offset to 8 bytes as well. It is part of this body, so
    // wide.size() is already the full length, unlike in entry(), which adds 4 for the id.
    wide.u64(cie).u64(0x30100).u64(0x100).u8(0x0E).uleb(32);
    // 0xFFFFFFFF in the first word is the escape that says an 8-byte length follows.
    debug.bytes().u32(0xFFFFFFFF).u64(wide.size()).bytes(wide);
    BytesObject object(debug.bytes());
    const klcrash_async_dwarf_frame_reader reader = debug.reader(object);
    klcrash_async_dwarf_fde_info fde{};
    klcrash_async_dwarf_cie_info cie_info{};
    ASSERT_EQ(klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, 0x300FF, &fde, &cie_info),
              KLCRASH_ESUCCESS);
    EXPECT_EQ(fde.pc_start, 0x30000u);
    ASSERT_EQ(klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, 0x30100, &fde, &cie_info),
              KLCRASH_ESUCCESS);
    EXPECT_EQ(fde.pc_end, 0x30200u);
    EXPECT_FALSE(cie_info.has_eh_augmentation);
    // The end of the section without a terminator.
    EXPECT_EQ(klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, 0x30200, &fde, &cie_info),
              KLCRASH_ENOTFOUND);
}

TEST(DwarfCfiTest, RejectsMalformedEntries) {
    struct Case {
        std::string name;
        klcrash_error_t status;
    };
    auto find_in = [](Section& section, uint64_t pc) {
        BytesObject object(section.bytes());
        const klcrash_async_dwarf_frame_reader reader = section.reader(object);
        klcrash_async_dwarf_fde_info fde{};
        klcrash_async_dwarf_cie_info cie{};
        return klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, pc, &fde, &cie);
    };
    {
        Section section = make_section();
        // The eh form is written without an augmentation length in the FDE, hence the false. It is
        // reported as unsupported, where the cases below are invalid.
        section.fde(section.cie("eh"), 0x1000, 0x10, {}, false);
        EXPECT_EQ(find_in(section, 0x1000), KLCRASH_ENOTSUP) << "augmentation eh";
    }
    {
        Section section = make_section();
        section.fde(section.cie("zR", DwarfBytes{pcrel_sdata4}, 2), 0x1000, 0x10);
        EXPECT_EQ(find_in(section, 0x1000), KLCRASH_EINVAL) << "version 2";
    }
    {
        Section section = make_section();
        section.cie("zR", DwarfBytes{pcrel_sdata4});
        // The CIE takes 20 bytes, so this entry's id field is at 24, and 1000 back from there
        // falls before the section's first byte.
        section.entry(1000, DwarfBytes{}.u32(0).u32(0x10));
        EXPECT_EQ(find_in(section, 0x1000), KLCRASH_EINVAL) << "CIE pointer before the section";
    }
    {
        Section section = make_section();
        section.cie("zR", DwarfBytes{pcrel_sdata4});
        section.entry(4 + 4, DwarfBytes{}.u32(0).u32(0x10));  // points at the CIE's id, not its start
        EXPECT_EQ(find_in(section, 0x1000), KLCRASH_EINVAL) << "CIE pointer into the middle of an entry";
    }
    {
        Section section = make_section();
        const size_t cie = section.cie("");
        DwarfBytes body;
        // The start is 2^64 - 16, so adding 32 wraps round to 16. An end computed without an
        // overflow check would lie below the start.
        body.u64(~uint64_t{0} - 15).u64(32);
        section.entry(static_cast<uint32_t>(section.bytes().size() + 4 - cie), body);
        EXPECT_EQ(find_in(section, 0x1000), KLCRASH_EINVAL) << "range past the end of the address space";
    }
    {
        Section section = make_section();
        section.cie("zR", DwarfBytes{pcrel_sdata4});
        section.bytes().u32(0x1000).u32(0);
        EXPECT_EQ(find_in(section, 0x1000), KLCRASH_EINVAL) << "length past the section";
    }
    {
        Section section = make_section();
        // The augmentation data claims more bytes than the CIE holds.
        DwarfBytes body;
        // Built by hand since cie() writes the true length. Here 50 bytes are claimed and a single
        // one follows.
        body.u8(1).raw("zR", 3).uleb(1).sleb(-8).uleb(16).uleb(50).u8(pcrel_sdata4);
        const size_t cie = section.entry(0, body);
        section.fde(cie, 0x1000, 0x10);
        EXPECT_EQ(find_in(section, 0x1000), KLCRASH_EINVAL) << "augmentation data past the CIE";
    }
}

TEST(DwarfCfiTest, ReadsEachPointerEncoding) {
    DwarfBytes data;
    data.u32(static_cast<uint32_t>(-16)).uleb(300).sleb(-3).u16(0xFFFE).u64(0x1122334455667788);
    uint64_t target = 0xFEEDFACE;
    const uint64_t indirect = reinterpret_cast<uint64_t>(&target);
    data.u64(indirect).u32(0x10);
    BytesObject object(data);
    klcrash_async_dwarf_opstream stream{};
    ASSERT_EQ(klcrash_async_dwarf_opstream_init(&stream, object.get(), klcrash_async_byteorder_native(),
                                                object.address(), 0, data.size()),
              KLCRASH_ESUCCESS);
    gnu_ehptr_reader<uint64_t> pointers(klcrash_async_byteorder_native());
    uint64_t value = 0;
    ASSERT_EQ(pointers.read(&stream, pcrel_sdata4, &value), KLCRASH_ESUCCESS);
    EXPECT_EQ(value, object.address() - 16);
    ASSERT_EQ(pointers.read(&stream, 0x01, &value), KLCRASH_ESUCCESS);  // uleb128
    EXPECT_EQ(value, 300u);
    ASSERT_EQ(pointers.read(&stream, 0x09, &value), KLCRASH_ESUCCESS);  // sleb128
    EXPECT_EQ(value, static_cast<uint64_t>(-3));
    // 0xFFFE is -2 in 16 bits; the signed formats must be sign-extended to the full 64.
    ASSERT_EQ(pointers.read(&stream, 0x0A, &value), KLCRASH_ESUCCESS);  // sdata2
    EXPECT_EQ(value, static_cast<uint64_t>(-2));
    ASSERT_EQ(pointers.read(&stream, 0x00, &value), KLCRASH_ESUCCESS);  // absolute
    EXPECT_EQ(value, 0x1122334455667788u);
    // The stored word is the address of target. The 0x80 bit asks for the value found there, read
    // from this process's memory, rather than the address.
    ASSERT_EQ(pointers.read(&stream, 0x80, &value), KLCRASH_ESUCCESS);  // indirect absolute
    EXPECT_EQ(value, target);
    // Bases nobody set, formats that do not exist, and omitted values.
    klcrash_async_dwarf_opstream rest = stream;
    EXPECT_EQ(pointers.read(&rest, 0x33, &value), KLCRASH_ENOTSUP);
    EXPECT_EQ(pointers.read(&rest, 0x50, &value), KLCRASH_ENOTSUP);
    EXPECT_EQ(pointers.read(&rest, 0x05, &value), KLCRASH_ENOTSUP);
    EXPECT_EQ(pointers.read(&rest, 0xFF, &value), KLCRASH_ENOTFOUND);
    pointers.set_data_base(0x500000);
    ASSERT_EQ(pointers.read(&rest, 0x33, &value), KLCRASH_ESUCCESS);  // datarel udata4
    EXPECT_EQ(value, 0x500010u);
    EXPECT_EQ(pointers.read(&rest, 0x03, &value), KLCRASH_EINVAL);  // nothing left
}

// Every single-byte corruption of a valid section gives a status, never a fault.
TEST(DwarfCfiTest, SurvivesCorruptedSections) {
    Section section = make_section();
    const size_t cie = section.cie("zPLR", DwarfBytes{0x00}.u64(1).u8(0x1B).u8(pcrel_sdata4));
    section.fde(cie, 0x40000, 0x40, DwarfBytes{}.u32(0));
    section.fde(section.cie("zR", DwarfBytes{pcrel_sdata4}), 0x40040, 0x40);
    section.terminate();
    const std::vector<uint8_t> pristine = section.bytes().data();
    for (size_t at = 0; at < pristine.size(); ++at) {
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            // Restoring the bytes first means that at most one byte differs from the valid
            // section.
            section.bytes().data() = pristine;
            section.bytes().data()[at] = value;
            BytesObject object(section.bytes());
            const klcrash_async_dwarf_frame_reader reader = section.reader(object);
            // The start of the first FDE, a pc inside the second, and one that neither covers.
            for (uint64_t offset : {0x40000, 0x40050, 0x50000}) {
                const uint64_t pc = section.address() + offset;
                klcrash_async_dwarf_fde_info fde{};
                klcrash_async_dwarf_cie_info cie_info{};
                // Nothing is asserted about the outcome, since a changed byte may still leave a
                // valid section. When an FDE is found its program is run too, because its offset,
                // length and opcodes may now come from the damaged bytes.
                if (klcrash_async_dwarf_frame_reader_find_fde(&reader, 0, pc, &fde, &cie_info) ==
                    KLCRASH_ESUCCESS) {
                    klcrash::async::dwarf_cfa_state<uint64_t, int64_t> state;
                    state.eval_program(object.get(), pc, fde.pc_start, &cie_info, nullptr,
                                       klcrash_async_byteorder_native(), 0x01000007, section.address(),
                                       fde.instructions_offset, fde.instructions_length);
                }
            }
        }
    }
}

}  // namespace
