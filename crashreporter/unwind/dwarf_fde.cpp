/*
 * Finds the frame description entry that covers a pc and decodes it together with the CIE it
 * refers to. The search walks entries one after another, skips CIEs, and fully parses each FDE
 * until a range contains the pc. Parsing has a fixed order: the header leads to the CIE, the CIE
 * gives the pointer encoding, and only then can the pc range and the instructions be located. A
 * separate routine reads just an exception-frame entry's bounds and CIE address straight from task
 * memory.
 */
#include "crashreporter/unwind/dwarf_cfi.h"
#include "crashreporter/unwind/dwarf_entry.h"
#include "crashreporter/unwind/eh_pointer.h"

namespace klcrash::async {
namespace {

// Where the CIE an FDE refers to starts: an offset from the section start in a debug-frame
// section, a distance back from the pointer field itself in an exception-frame section.
klcrash_error_t locate_cie(const klcrash_async_dwarf_frame_reader* reader, const dwarf_entry_header& header,
                           uint64_t* cie_address) {
    // The offset must fit the signed range of the entry's form, so a 32-bit entry is refused from
    // 0x80000000 upwards. The sum can still wrap, which the caller catches by comparing it with
    // the section start.
    if (reader->debug_frame) {
        const uint64_t limit = header.is64 ? INT64_MAX : INT32_MAX;
        if (header.id > limit) {
            return KLCRASH_EINVAL;
        }
        *cie_address = reader->section_address + header.id;
        return KLCRASH_ESUCCESS;
    }
    // A distance larger than the field's own address would wrap below zero. With the field at
    // 0x5024 and an id of 0x24, the CIE starts at 0x5000.
    if (header.id > header.id_address) {
        return KLCRASH_EINVAL;
    }
    *cie_address = header.id_address - header.id;
    return KLCRASH_ESUCCESS;
}

}  // namespace

// Fills info and cie from the entry at address. Both are meaningful only on success, since fields
// are stored as parsing proceeds and an error can leave them partly filled. Offsets in info count
// from the section start.
template <typename T>
klcrash_error_t klcrash_async_dwarf_fde_info_init(klcrash_async_dwarf_fde_info* info,
                                                  klcrash_async_dwarf_cie_info* cie,
                                                  const klcrash_async_dwarf_frame_reader* reader,
                                                  uint64_t address) {
    *info = {};
    dwarf_entry_header header{};
    klcrash_async_dwarf_opstream stream{};
    klcrash_error_t status = read_dwarf_entry_header(reader, address, &header, &stream);
    // A zero length marks the end of the entries, so it cannot be parsed as an FDE.
    if (status != KLCRASH_ESUCCESS || header.length == 0) {
        return KLCRASH_EINVAL;
    }
    info->fde_offset = header.content_address - reader->section_address;
    info->fde_length = header.length;
    uint64_t cie_address = 0;
    if ((status = locate_cie(reader, header, &cie_address)) != KLCRASH_ESUCCESS) {
        return status;
    }
    // Catches both a wrapped sum and a distance that leads back past the section start; the
    // subtraction below relies on it.
    if (cie_address < reader->section_address) {
        return KLCRASH_EINVAL;
    }
    info->cie_offset = cie_address - reader->section_address;
    const gnu_ehptr_reader<T> pointers(reader->byteorder);
    if ((status = klcrash_async_dwarf_cie_info_init<T>(cie, reader, &pointers, cie_address)) !=
        KLCRASH_ESUCCESS) {
        return status;
    }

    // Without an encoding from the CIE, 0 stands for a plain absolute pointer of the image's
    // address width.
    const uint8_t encoding =
        cie->has_eh_augmentation && cie->has_pointer_encoding ? cie->pointer_encoding : 0;
    uint64_t range = 0;
    // The range is a length, so it is read with the format bits alone; applying a base or an
    // indirection to it would give a wrong size.
    if ((status = pointers.read(&stream, encoding, &info->pc_start)) != KLCRASH_ESUCCESS ||
        (status = pointers.read(&stream, encoding & dw_eh_pe_format_mask, &range)) != KLCRASH_ESUCCESS) {
        // find_fde uses KLCRASH_ENOTFOUND to say that no entry covers the pc, so a pointer failure
        // must not be passed up under that code.
        return status == KLCRASH_ENOTFOUND ? KLCRASH_EINVAL : status;
    }
    const T end = static_cast<T>(info->pc_start + range);
    // Two tests are needed for a 32-bit T. Start 0xFFFFF000 with range 0x2000 wraps to 0x1000 and
    // fails the first; start 0x1000 with range 0x100000010 narrows to a plausible end of 0x1010
    // and is caught only by the second.
    if (end < info->pc_start || range > static_cast<T>(~T{0})) {
        return KLCRASH_EINVAL;
    }
    info->pc_end = end;
    if (cie->has_eh_augmentation) {
        uint64_t data_length = 0;
        if ((status = klcrash_async_dwarf_opstream_read_uleb128(&stream, &data_length)) != KLCRASH_ESUCCESS) {
            return status;
        }
        // The limit comes before the cast, because a larger length would turn negative and move
        // the stream backwards.
        if (data_length > INT64_MAX ||
            !klcrash_async_dwarf_opstream_skip(&stream, static_cast<int64_t>(data_length))) {
            return KLCRASH_EINVAL;
        }
    }
    // Whatever follows the pc range and any augmentation data is call-frame instructions, up to
    // the end of the entry.
    info->instructions_offset = klcrash_async_dwarf_opstream_position(&stream) - reader->section_address;
    info->instructions_length = klcrash_async_dwarf_opstream_remaining(&stream);
    return KLCRASH_ESUCCESS;
}

template klcrash_error_t klcrash_async_dwarf_fde_info_init<uint32_t>(klcrash_async_dwarf_fde_info*,
                                                                     klcrash_async_dwarf_cie_info*,
                                                                     const klcrash_async_dwarf_frame_reader*,
                                                                     uint64_t);
template klcrash_error_t klcrash_async_dwarf_fde_info_init<uint64_t>(klcrash_async_dwarf_fde_info*,
                                                                     klcrash_async_dwarf_cie_info*,
                                                                     const klcrash_async_dwarf_frame_reader*,
                                                                     uint64_t);

}  // namespace klcrash::async

// The offset must fall on the start of an entry, as the walk steps from one length to the next.
// fde and cie are overwritten by every FDE tried, so their contents do not indicate a match unless
// the call succeeds.
klcrash_error_t klcrash_async_dwarf_frame_reader_find_fde(const klcrash_async_dwarf_frame_reader* reader,
                                                          uint64_t offset, uint64_t pc,
                                                          klcrash_async_dwarf_fde_info* fde,
                                                          klcrash_async_dwarf_cie_info* cie) {
    using klcrash::async::dwarf_entry_header;
    // The walk is bounded by the end of the mapped object.
    const uint64_t object_end =
        klcrash_async_mobject_task_address(reader->object) + klcrash_async_mobject_length(reader->object);
    uint64_t address = reader->section_address + offset;
    while (address < object_end) {
        dwarf_entry_header header{};
        klcrash_async_dwarf_opstream content{};
        const klcrash_error_t status =
            klcrash::async::read_dwarf_entry_header(reader, address, &header, &content);
        if (status != KLCRASH_ESUCCESS) {
            return header.length == 0 ? KLCRASH_ENOTFOUND : status;
        }
        if (header.length == 0) {
            return KLCRASH_ENOTFOUND;
        }
        // The id field tells a CIE from an FDE: all ones, in the width of the entry's form, in a
        // debug-frame section, and 0 in an exception-frame section.
        const uint64_t cie_marker = reader->debug_frame ? (header.is64 ? ~uint64_t{0} : 0xFFFFFFFFu) : 0;
        if (header.id != cie_marker) {
            const klcrash_error_t parsed =
                reader->m64
                    ? klcrash::async::klcrash_async_dwarf_fde_info_init<uint64_t>(fde, cie, reader, address)
                    : klcrash::async::klcrash_async_dwarf_fde_info_init<uint32_t>(fde, cie, reader, address);
            // An FDE that cannot be parsed ends the search with its error instead of being passed
            // over.
            if (parsed != KLCRASH_ESUCCESS) {
                return parsed;
            }
            // The end is exclusive: for 0x1000 to 0x1020, pc 0x101F matches and 0x1020 belongs to
            // a following entry.
            if (fde->pc_start <= pc && pc < fde->pc_end) {
                return KLCRASH_ESUCCESS;
            }
        }
        // Together with the nonzero length this guarantees that address grows on each pass, so the
        // loop ends.
        if (header.content_address + header.length < header.content_address) {
            return KLCRASH_EINVAL;
        }
        address = header.content_address + header.length;
    }
    return KLCRASH_ENOTFOUND;
}

// Yields the address just past the entry and that of its CIE, or 0 when the entry is itself a CIE.
// For an entry at 0x2000 with length 0x1C and id 0x24, content is 0x2004, the end 0x2020 and the
// CIE 0x1FE0.
klcrash_error_t klcrash_async_dwarf_eh_entry_span(klcrash_async_task_t task,
                                                  const klcrash_async_byteorder* byteorder, uint64_t address,
                                                  uint64_t* end, uint64_t* cie_address) {
    // The 32-bit form's length and id in one read; the 64-bit form needs a second.
    uint32_t words[2] = {};
    klcrash_error_t status = klcrash_async_task_read(task, address, 0, words, sizeof(words));
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    uint64_t length = klcrash_async_swap(byteorder, words[0]);
    uint64_t id = klcrash_async_swap(byteorder, words[1]);
    const bool is64 = length == 0xFFFFFFFF;
    // Content starts at the id field, which is both where the length begins to count and where the
    // distance back to the CIE is measured from.
    const uint64_t content = address + (is64 ? 12 : 4);
    if (is64) {
        uint64_t wide[2] = {};
        if ((status = klcrash_async_task_read(task, address, 4, wide, sizeof(wide))) != KLCRASH_ESUCCESS) {
            return status;
        }
        length = klcrash_async_swap(byteorder, wide[0]);
        id = klcrash_async_swap(byteorder, wide[1]);
    }
    // Refuses an end marker, a CIE distance that would go below address zero and an end that
    // wraps; the outputs are then left unwritten.
    if (length == 0 || id > content || content + length < content) {
        return KLCRASH_EINVAL;
    }
    *end = content + length;
    *cie_address = id == 0 ? 0 : content - id;
    return KLCRASH_ESUCCESS;
}
