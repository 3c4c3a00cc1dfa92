#include "crashreporter/unwind/dwarf_cfi.h"
#include "crashreporter/unwind/dwarf_entry.h"
#include "crashreporter/unwind/eh_pointer.h"

#include <initializer_list>

namespace klcrash::async {
namespace {

constexpr uint32_t dwarf64_escape = 0xFFFFFFFF;
constexpr uint64_t max_augmentation = 32;

// Reads the augmentation data that the characters after "z" announce, in their order; the
// first character it does not know ends the walk.
template <typename T>
klcrash_error_t read_augmentation_data(klcrash_async_dwarf_cie_info* info, const uint8_t* characters,
                                       klcrash_async_dwarf_opstream* data,
                                       const gnu_ehptr_reader<T>* pointers) {
    for (const uint8_t* c = characters; *c != 0; ++c) {
        klcrash_error_t status = KLCRASH_ESUCCESS;
        if (*c == 'L') {
            info->has_lsda_encoding = true;
            status = klcrash_async_dwarf_opstream_read_u8(data, &info->lsda_encoding);
        } else if (*c == 'P') {
            uint8_t encoding = 0;
            info->has_personality_address = true;
            status = klcrash_async_dwarf_opstream_read_u8(data, &encoding);
            if (status == KLCRASH_ESUCCESS) {
                status = pointers->read(data, encoding, &info->personality_address);
            }
        } else if (*c == 'R') {
            info->has_pointer_encoding = true;
            status = klcrash_async_dwarf_opstream_read_u8(data, &info->pointer_encoding);
        } else if (*c == 'S') {
            info->signal_frame = true;
        } else {
            break;
        }
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
    }
    return KLCRASH_ESUCCESS;
}

}  // namespace

klcrash_error_t read_dwarf_entry_header(const klcrash_async_dwarf_frame_reader* reader, uint64_t address,
                                        dwarf_entry_header* header, klcrash_async_dwarf_opstream* content) {
    const klcrash_async_mobject* object = klcrash_async_dwarf_frame_reader_object_for(reader, address, 4);
    uint32_t short_length = 0;
    if (object == nullptr || klcrash_async_mobject_read_u32(object, reader->byteorder, address, 0,
                                                            &short_length) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    header->is64 = short_length == dwarf64_escape;
    header->length = short_length;
    if (header->is64 && klcrash_async_mobject_read_u64(object, reader->byteorder, address, 4,
                                                       &header->length) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    header->content_address = address + (header->is64 ? 12 : 4);
    header->id_address = header->content_address;
    if (header->length == 0) {
        return KLCRASH_ESUCCESS;
    }
    if (header->length > INT64_MAX ||
        klcrash_async_dwarf_opstream_init(content, object, reader->byteorder, header->content_address, 0,
                                          header->length) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINVAL;
    }
    if (header->is64) {
        return klcrash_async_dwarf_opstream_read_u64(content, &header->id);
    }
    uint32_t id = 0;
    const klcrash_error_t status = klcrash_async_dwarf_opstream_read_u32(content, &id);
    header->id = id;
    return status;
}

template <typename T>
klcrash_error_t klcrash_async_dwarf_cie_info_init(klcrash_async_dwarf_cie_info* info,
                                                  const klcrash_async_dwarf_frame_reader* reader,
                                                  const gnu_ehptr_reader<T>* pointers, uint64_t address) {
    *info = {};
    dwarf_entry_header header{};
    klcrash_async_dwarf_opstream stream{};
    klcrash_error_t status = read_dwarf_entry_header(reader, address, &header, &stream);
    if (status != KLCRASH_ESUCCESS || header.length == 0) {
        return KLCRASH_EINVAL;
    }
    const uint64_t all_ones = header.is64 ? ~uint64_t{0} : 0xFFFFFFFFu;
    if (header.id != 0 && header.id != all_ones) {
        return KLCRASH_EINVAL;
    }
    info->cie_offset = header.content_address - reader->section_address;
    info->cie_length = header.length;
    info->cie_id = header.id;

    if (klcrash_async_dwarf_opstream_read_u8(&stream, &info->cie_version) != KLCRASH_ESUCCESS ||
        (info->cie_version != 1 && info->cie_version != 3 && info->cie_version != 4)) {
        return KLCRASH_EINVAL;
    }
    // The augmentation string: remembered by position and walked once its data is reached.
    const klcrash_async_dwarf_opstream augmentation = stream;
    uint8_t character = 0;
    uint64_t augmentation_length = 0;
    do {
        if (klcrash_async_dwarf_opstream_read_u8(&stream, &character) != KLCRASH_ESUCCESS ||
            ++augmentation_length > max_augmentation) {
            return KLCRASH_EINVAL;
        }
    } while (character != 0);
    const uint8_t first = *augmentation.position;
    if (first != 0 && first != 'z') {
        return KLCRASH_ENOTSUP;
    }
    info->has_eh_augmentation = first == 'z';

    if (info->cie_version == 4 && (klcrash_async_dwarf_opstream_read_u8(&stream, &info->address_size) ||
                                   klcrash_async_dwarf_opstream_read_u8(&stream, &info->segment_size))) {
        return KLCRASH_EINVAL;
    }
    if ((status = klcrash_async_dwarf_opstream_read_uleb128(&stream, &info->code_alignment_factor)) ||
        (status = klcrash_async_dwarf_opstream_read_sleb128(&stream, &info->data_alignment_factor)) ||
        (status = klcrash_async_dwarf_opstream_read_uleb128(&stream, &info->return_address_register))) {
        return status;
    }
    if (info->has_eh_augmentation) {
        uint64_t data_length = 0;
        if ((status = klcrash_async_dwarf_opstream_read_uleb128(&stream, &data_length))) {
            return status;
        }
        klcrash_async_dwarf_opstream data = stream;
        if (data_length > INT64_MAX ||
            !klcrash_async_dwarf_opstream_skip(&stream, static_cast<int64_t>(data_length))) {
            return KLCRASH_EINVAL;
        }
        if ((status = read_augmentation_data(info, augmentation.position + 1, &data, pointers))) {
            return status;
        }
    }
    info->initial_instructions_offset =
        klcrash_async_dwarf_opstream_position(&stream) - reader->section_address;
    info->initial_instructions_length = klcrash_async_dwarf_opstream_remaining(&stream);
    return KLCRASH_ESUCCESS;
}

template klcrash_error_t klcrash_async_dwarf_cie_info_init<uint32_t>(klcrash_async_dwarf_cie_info*,
                                                                     const klcrash_async_dwarf_frame_reader*,
                                                                     const gnu_ehptr_reader<uint32_t>*,
                                                                     uint64_t);
template klcrash_error_t klcrash_async_dwarf_cie_info_init<uint64_t>(klcrash_async_dwarf_cie_info*,
                                                                     const klcrash_async_dwarf_frame_reader*,
                                                                     const gnu_ehptr_reader<uint64_t>*,
                                                                     uint64_t);

}  // namespace klcrash::async

void klcrash_async_dwarf_frame_reader_init(klcrash_async_dwarf_frame_reader* reader,
                                           const klcrash_async_mobject* object, uint64_t section_address,
                                           const klcrash_async_byteorder* byteorder, bool m64,
                                           bool debug_frame) {
    *reader = {object, nullptr, section_address, byteorder, m64, debug_frame};
}

const klcrash_async_mobject* klcrash_async_dwarf_frame_reader_object_for(
    const klcrash_async_dwarf_frame_reader* reader, uint64_t address, uint64_t length) {
    for (const klcrash_async_mobject* object : {reader->object, reader->cie_object}) {
        if (object != nullptr && klcrash_async_mobject_remap(object, address, 0, length) != nullptr) {
            return object;
        }
    }
    return nullptr;
}
