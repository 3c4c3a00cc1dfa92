/*
 * Builds an image record and routes later questions about it to the code for its format. Init
 * looks at the magic bytes in memory, sets `format` and fills the matching union member; the
 * accessors branch on `format`, so they need a record whose init succeeded. Identifiers and CPU
 * numbers are brought to one form here, with ELF machine numbers translated to Mach ones, while
 * the other answers are passed on unchanged.
 */
#include "crashreporter/image/image.h"

#include "crashreporter/image/elf_symbols.h"
#include "crashreporter/memory/async_bytes.h"

#include <elf.h>

#include "crashreporter/image/mach_cpu.h"

klcrash_error_t klcrash_async_image_init(klcrash_async_image* image, klcrash_async_task_t task,
                                         const char* name, uint64_t header_address) {
    // No walk has reached the record yet; klcrash_async_image_list_next stores the node here when
    // one does.
    image->list_node.store(nullptr, std::memory_order_relaxed);
    unsigned char magic[SELFMAG];
    // The header is read through the task reader, so an unreadable address becomes a status. On
    // this path `format` is still unset, so the record must not be passed to
    // klcrash_async_image_free.
    if (klcrash_async_task_read(task, header_address, 0, magic, sizeof(magic)) != KLCRASH_ESUCCESS) {
        return KLCRASH_EINTERNAL;
    }
    if (klcrash_async_compare_strings_n(reinterpret_cast<const char*>(magic), ELFMAG, SELFMAG) == 0) {
        image->format = KLCRASH_ASYNC_IMAGE_ELF;
        return klcrash_async_elf_init(&image->elf, task, name, header_address);
    }
    // Whatever lacks the ELF magic goes to the Mach-O reader, and its status is the answer for
    // unknown formats too.
    image->format = KLCRASH_ASYNC_IMAGE_MACHO;
    return klcrash_async_macho_init(&image->macho, task, name, header_address);
}

void klcrash_async_image_free(klcrash_async_image* image) {
    if (image->format == KLCRASH_ASYNC_IMAGE_ELF) {
        klcrash_async_elf_free(&image->elf);
    } else {
        klcrash_async_macho_free(&image->macho);
    }
}

uint64_t klcrash_async_image_header_address(const klcrash_async_image* image) {
    return image->format == KLCRASH_ASYNC_IMAGE_ELF ? image->elf.header_address : image->macho.header_address;
}

uint64_t klcrash_async_image_text_size(const klcrash_async_image* image) {
    return image->format == KLCRASH_ASYNC_IMAGE_ELF ? image->elf.text_size : image->macho.text_size;
}

const char* klcrash_async_image_name(const klcrash_async_image* image) {
    return image->format == KLCRASH_ASYNC_IMAGE_ELF ? image->elf.name : image->macho.name;
}

bool klcrash_async_image_contains_address(const klcrash_async_image* image, uint64_t address) {
    return image->format == KLCRASH_ASYNC_IMAGE_ELF
               ? klcrash_async_elf_contains_address(&image->elf, address)
               : klcrash_async_macho_contains_address(&image->macho, address);
}

uint32_t klcrash_async_image_uuid(const klcrash_async_image* image,
                                  uint8_t uuid[klcrash_async_elf_build_id_max]) {
    if (image->format == KLCRASH_ASYNC_IMAGE_ELF) {
        // The copy is as long as the recorded build id: a 20-byte id writes 20 bytes and returns
        // 20, leaving the rest of the buffer untouched. The record's length must therefore stay
        // within klcrash_async_elf_build_id_max.
        klcrash_async_copy_bytes(uuid, image->elf.build_id, image->elf.build_id_length);
        return image->elf.build_id_length;
    }
    // A Mach-O UUID has a fixed 16 bytes; on 0 the caller must not use the buffer.
    return klcrash_async_macho_uuid(&image->macho, uuid) ? 16 : 0;
}

int32_t klcrash_async_image_cpu_type(const klcrash_async_image* image) {
    if (image->format == KLCRASH_ASYNC_IMAGE_MACHO) {
        return klcrash_async_macho_cpu_type(&image->macho);
    }
    switch (image->elf.machine) {
        case EM_X86_64:
            return klcrash::mach::kCpuTypeX86_64;
        case EM_AARCH64:
            return klcrash::mach::kCpuTypeArm64;
        default:
            return -1;
    }
}

int32_t klcrash_async_image_cpu_subtype(const klcrash_async_image* image) {
    if (image->format == KLCRASH_ASYNC_IMAGE_MACHO) {
        return klcrash_async_macho_cpu_subtype(&image->macho);
    }
    // AArch64 and unknown machines both give 0 here, so an unknown machine can be told only by the
    // -1 from klcrash_async_image_cpu_type.
    return image->elf.machine == EM_X86_64 ? klcrash::mach::kCpuSubtypeX86All : 0;
}

klcrash_error_t klcrash_async_image_find_symbol_by_pc(const klcrash_async_image* image, uint64_t pc,
                                                      klcrash_async_found_symbol_cb callback, void* context) {
    return image->format == KLCRASH_ASYNC_IMAGE_ELF
               ? klcrash_async_elf_find_symbol_by_pc(&image->elf, pc, callback, context)
               : klcrash_async_macho_find_symbol_by_pc(&image->macho, pc, callback, context);
}

klcrash_error_t klcrash_async_image_find_symbol_by_name(const klcrash_async_image* image, const char* name,
                                                        uint64_t* address) {
    return image->format == KLCRASH_ASYNC_IMAGE_ELF
               ? klcrash_async_elf_find_symbol_by_name(&image->elf, name, address)
               : klcrash_async_macho_find_symbol_by_name(&image->macho, name, address);
}
