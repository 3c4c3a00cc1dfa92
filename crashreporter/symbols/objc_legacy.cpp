// The legacy runtime's metadata (32-bit images only): "__OBJC","__module_info" lists modules;
// each module's symbol table lists class definitions, whose method lists are read from the
// task.

#include "crashreporter/symbols/objc_walk.h"

namespace klcrash::async::objc {
namespace {

// A module entry keeps its symbol table pointer in its last four bytes, 12 to 15.
constexpr uint64_t module_size = 16, module_symtab_offset = 12;
constexpr uint64_t symtab_header_size = 12;
constexpr uint64_t class_isa_offset = 0, class_name_offset = 8, class_info_offset = 16;
constexpr uint64_t class_methods_offset = 28;
// Tested in the class's info word: when set, the methods field points at one list, otherwise at an
// array of list pointers.
constexpr uint32_t single_method_list_flag = 0x4000;
constexpr uint32_t method_list_end = 0xFFFFFFFF;
constexpr uint64_t method_list_header_size = 8, method_size = 12;

// Reads fields straight from the task in the image's byte order. False means the read failed,
// which callers turn into KLCRASH_EINVALID_DATA.
struct Reader {
    const Walk& walk;

    bool u32(uint64_t address, uint64_t offset, uint32_t* value) const {
        return klcrash_async_task_read_u32(walk.image->task, walk.image->byteorder, address,
                                           static_cast<int64_t>(offset), value) == KLCRASH_ESUCCESS;
    }
    bool u16(uint64_t address, uint64_t offset, uint16_t* value) const {
        return klcrash_async_task_read_u16(walk.image->task, walk.image->byteorder, address,
                                           static_cast<int64_t>(offset), value) == KLCRASH_ESUCCESS;
    }
};

// Walks one method list: a header with the count at offset 4, then 12-byte entries with the name
// pointer at 0 and the implementation at 8.
klcrash_error_t enumerate_list(const Reader& read, uint32_t list, klcrash_async_macho_string* class_name,
                               bool is_class_method) {
    uint32_t count = 0;
    if (!read.u32(list, 4, &count)) {
        return KLCRASH_EINVALID_DATA;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The sum is done in 64 bits so that a large count cannot wrap the address. For a list at
        // 0x2000, entry 2 is at 0x2000 + 8 + 24 = 0x2020.
        const uint64_t method = uint64_t{list} + method_list_header_size + uint64_t{i} * method_size;
        uint32_t name = 0, imp = 0;
        if (!read.u32(method, 0, &name) || !read.u32(method, 8, &imp)) {
            return KLCRASH_EINVALID_DATA;
        }
        visit_method(read.walk, is_class_method, class_name, name, imp);
    }
    return KLCRASH_ESUCCESS;
}

// Serves classes and meta-classes alike, as both have the same layout; the flag is merely passed
// on to the visitor.
klcrash_error_t enumerate_class(const Reader& read, uint32_t address, bool is_class_method) {
    uint32_t name = 0, info = 0, methods = 0;
    if (!read.u32(address, class_name_offset, &name) || !read.u32(address, class_info_offset, &info) ||
        !read.u32(address, class_methods_offset, &methods)) {
        return KLCRASH_EINVALID_DATA;
    }
    klcrash_async_macho_string class_name;
    // One string serves all the lists of this class, so a visitor that reads the name maps it once
    // and later methods reuse it.
    klcrash_async_macho_string_init(&class_name, read.walk.image, name);
    klcrash_error_t status = KLCRASH_ESUCCESS;
    if (methods == 0) {
        // no methods of this kind
    } else if ((info & single_method_list_flag) != 0) {
        status = enumerate_list(read, methods, &class_name, is_class_method);
    } else {
        // The array has no count: it ends at a null or 0xFFFFFFFF entry, or at the first failure.
        for (uint64_t offset = 0; status == KLCRASH_ESUCCESS; offset += 4) {
            uint32_t list = 0;
            if (!read.u32(methods, offset, &list)) {
                status = KLCRASH_EINVALID_DATA;
            } else if (list == 0 || list == method_list_end) {
                break;
            } else {
                status = enumerate_list(read, list, &class_name, is_class_method);
            }
        }
    }
    // Reached with success and failure alike, so a name mapped by a visitor is released.
    klcrash_async_macho_string_free(&class_name);
    return status;
}

// Visits each class followed by its meta-class, which holds the class methods. The class count is
// at offset 8 and the pointers start at 12, so the pointer of class 2 is at symtab + 20.
klcrash_error_t enumerate_module(const Reader& read, uint32_t symtab) {
    uint16_t class_count = 0;
    if (!read.u16(symtab, 8, &class_count)) {
        return KLCRASH_EINVALID_DATA;
    }
    for (uint16_t i = 0; i < class_count; ++i) {
        uint32_t class_address = 0, isa = 0;
        if (!read.u32(symtab, symtab_header_size + uint64_t{i} * 4, &class_address)) {
            return KLCRASH_EINVALID_DATA;
        }
        klcrash_error_t status = enumerate_class(read, class_address, false);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
        if (!read.u32(class_address, class_isa_offset, &isa)) {
            return KLCRASH_EINVALID_DATA;
        }
        // With bit 0 set the word is not a plain pointer; clearing the low three bits turns 0x3009
        // into 0x3008.
        if ((isa & 1) != 0) {
            isa &= ~uint32_t{7};
        }
        status = enumerate_class(read, isa, true);
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
    }
    return KLCRASH_ESUCCESS;
}

}  // namespace

klcrash_error_t enumerate_legacy(const Walk& walk) {
    klcrash_async_mobject modules;
    // The status goes back unchanged: KLCRASH_ENOTFOUND tells the caller to try the Objective-C 2
    // walk instead.
    const klcrash_error_t status =
        klcrash_async_macho_map_section(walk.image, "__OBJC", "__module_info", &modules);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    const Reader read{walk};
    klcrash_error_t result = KLCRASH_ESUCCESS;
    // Only whole entries are read: with a length of 40, those at 0 and 16 are visited and the last
    // 8 bytes are ignored.
    for (uint64_t offset = 0; offset + module_size <= modules.length && result == KLCRASH_ESUCCESS;
         offset += module_size) {
        uint32_t symtab = 0;
        if (!read.u32(modules.task_address, offset + module_symtab_offset, &symtab)) {
            // A module with a null symbol table has no classes to list and is passed over.
            result = KLCRASH_EINVALID_DATA;
        } else if (symtab != 0) {
            result = enumerate_module(read, symtab);
        }
    }
    klcrash_async_mobject_free(&modules);
    return result;
}

}  // namespace klcrash::async::objc
