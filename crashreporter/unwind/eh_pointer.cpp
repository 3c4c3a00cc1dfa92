/*
 * Turns an encoded pointer in a frame section into a plain address. gnu_ehptr_reader::read splits
 * the encoding byte into three parts: base_for supplies the address the value is relative to,
 * read_format reads the raw number, and the indirect bit adds one more read from the task's
 * memory. Bases have to be set on the reader before a pointer that needs them is read; after that,
 * reading changes the stream but not the reader. Sums are taken in 64 bits and cut to the image's
 * address width T.
 */
#include "crashreporter/unwind/eh_pointer.h"

#include "crashreporter/memory/task_memory.h"

namespace klcrash::async {
namespace {

// A signed format is its unsigned twin with bit 3 set: 0x03 | 0x08 = 0x0B. pe_aligned sits among
// the application values but names no base; it asks for padding before the value.
enum : uint8_t {
    pe_uleb128 = 0x01,
    pe_udata2 = 0x02,
    pe_udata4 = 0x03,
    pe_udata8 = 0x04,
    pe_sleb128 = 0x09,
    pe_sdata2 = 0x0A,
    pe_sdata4 = 0x0B,
    pe_sdata8 = 0x0C,
    pe_pcrel = 0x10,
    pe_textrel = 0x20,
    pe_datarel = 0x30,
    pe_funcrel = 0x40,
    pe_aligned = 0x50,
    pe_application_mask = 0x70,
    pe_indirect = 0x80,
};

// Reads the raw number without any base. Signed formats are sign-extended to 64 bits, so that
// adding a base later moves backwards by wrapping: a two-byte 0xFFF0 becomes -16 as sdata2 but
// 65520 as udata2. A format outside the switch returns KLCRASH_ENOTSUP and leaves the stream where
// it was.
template <typename T>
klcrash_error_t read_format(klcrash_async_dwarf_opstream* stream, uint8_t format, uint64_t* value) {
    klcrash_error_t status = KLCRASH_ENOTSUP;
    switch (format) {
        case dw_eh_pe_absptr:
            // An absolute pointer has no width of its own; it takes the image's, four bytes for
            // uint32_t and eight otherwise.
            if constexpr (sizeof(T) == 4) {
                uint32_t raw = 0;
                status = klcrash_async_dwarf_opstream_read_u32(stream, &raw);
                *value = raw;
            } else {
                status = klcrash_async_dwarf_opstream_read_u64(stream, value);
            }
            break;
        case pe_uleb128:
            status = klcrash_async_dwarf_opstream_read_uleb128(stream, value);
            break;
        case pe_sleb128: {
            int64_t signed_value = 0;
            status = klcrash_async_dwarf_opstream_read_sleb128(stream, &signed_value);
            *value = static_cast<uint64_t>(signed_value);
            break;
        }
        case pe_udata2:
        case pe_sdata2: {
            uint16_t raw = 0;
            status = klcrash_async_dwarf_opstream_read_u16(stream, &raw);
            *value = format == pe_sdata2 ? static_cast<uint64_t>(static_cast<int16_t>(raw)) : raw;
            break;
        }
        case pe_udata4:
        case pe_sdata4: {
            uint32_t raw = 0;
            status = klcrash_async_dwarf_opstream_read_u32(stream, &raw);
            *value = format == pe_sdata4 ? static_cast<uint64_t>(static_cast<int32_t>(raw)) : raw;
            break;
        }
        case pe_udata8:
        case pe_sdata8:
            status = klcrash_async_dwarf_opstream_read_u64(stream, value);
            break;
        default:
            break;
    }
    return status;
}

}  // namespace

// Both addresses name the same point, the section's start, and are set together, so read tests
// only frame_vm_.set before it uses either.
template <typename T>
void gnu_ehptr_reader<T>::set_frame_section_base(uint64_t task_address, uint64_t vm_address) {
    frame_task_ = {true, task_address};
    frame_vm_ = {true, vm_address};
}

// Gives the address to add to the raw value. The separate `set` flag lets 0 serve as a real base,
// distinct from one nobody supplied.
template <typename T>
klcrash_error_t gnu_ehptr_reader<T>::base_for(const klcrash_async_dwarf_opstream* stream, uint8_t application,
                                              uint64_t* address) const {
    const base* chosen = nullptr;
    switch (application) {
        case 0:
            *address = 0;
            return KLCRASH_ESUCCESS;
        // The base is the position of the encoded value itself, so this has to run before
        // read_format moves the stream past it.
        case pe_pcrel:
            *address = klcrash_async_dwarf_opstream_position(stream);
            return KLCRASH_ESUCCESS;
        case pe_textrel:
            chosen = &text_;
            break;
        case pe_datarel:
            chosen = &data_;
            break;
        case pe_funcrel:
            chosen = &function_;
            break;
        default:
            return KLCRASH_ENOTSUP;
    }
    if (!chosen->set) {
        return KLCRASH_ENOTSUP;
    }
    *address = chosen->address;
    return KLCRASH_ESUCCESS;
}

template <typename T>
klcrash_error_t gnu_ehptr_reader<T>::read(klcrash_async_dwarf_opstream* stream, uint8_t encoding,
                                          uint64_t* result) const {
    // Tested before the byte is split, because 0xFF would otherwise pass for application 0x70 and
    // end as KLCRASH_ENOTSUP instead of KLCRASH_ENOTFOUND.
    if (encoding == dw_eh_pe_omit) {
        return KLCRASH_ENOTFOUND;
    }
    const uint8_t application = encoding & pe_application_mask;
    uint64_t base_address = 0;
    if (application == pe_aligned) {
        // Aligned to the pointer size in the image's own addresses.
        if (!frame_vm_.set) {
            return KLCRASH_ENOTSUP;
        }
        // Moves the stream position from the task's addresses to the image's own, since the two
        // may differ in alignment.
        const uint64_t vm_position =
            klcrash_async_dwarf_opstream_position(stream) - frame_task_.address + frame_vm_.address;
        // With eight-byte pointers, a position of 0x1005 leaves remainder 5 and needs 3 bytes of
        // padding. The outer remainder turns the 8 that an aligned position such as 0x1008 would
        // give into 0.
        const uint64_t padding = (sizeof(T) - vm_position % sizeof(T)) % sizeof(T);
        if (!klcrash_async_dwarf_opstream_skip(stream, static_cast<int64_t>(padding))) {
            return KLCRASH_EINVAL;
        }
    } else {
        const klcrash_error_t status = base_for(stream, application, &base_address);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
    }
    uint64_t value = 0;
    const klcrash_error_t status = read_format<T>(stream, encoding & dw_eh_pe_format_mask, &value);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // For encoding 0x1B (pcrel, sdata4) at position 0x5000, the raw value 0xFFFFFFF0 is -16 and
    // the sum is 0x4FF0. The cast drops carries above 32 bits when T is uint32_t.
    value = static_cast<T>(value + base_address);
    // The sum is now the address of a pointer-sized slot in the task, whose content is the result.
    // The base has to be added first, because it applies to the slot's address and not to what the
    // slot holds.
    if ((encoding & pe_indirect) != 0) {
        const klcrash_async_task_t task = klcrash_async_mobject_task(stream->object);
        klcrash_error_t read_status = KLCRASH_ESUCCESS;
        if constexpr (sizeof(T) == 4) {
            uint32_t target = 0;
            read_status = klcrash_async_task_read_u32(task, byteorder_, value, 0, &target);
            value = target;
        } else {
            read_status = klcrash_async_task_read_u64(task, byteorder_, value, 0, &value);
        }
        if (read_status != KLCRASH_ESUCCESS) {
            return read_status;
        }
    }
    *result = value;
    return KLCRASH_ESUCCESS;
}

// The header declares these two as extern, so the member definitions above reach other sources
// only through these instantiations. Another address width needs a line in both places.
template class gnu_ehptr_reader<uint32_t>;
template class gnu_ehptr_reader<uint64_t>;

}  // namespace klcrash::async
