// The Objective-C 2 walk: the class list (each class and its meta-class) and the category
// list, reading class structures, their read-only data and method lists from the mapped
// sections, and from the task where the runtime moved them.

#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/symbols/objc_walk.h"

#include <initializer_list>

namespace klcrash::async::objc {
namespace {

// Layout of the runtime's structures for one pointer width. The primary template has no
// definition, so any other word type fails to compile.
template <typename Word>
struct Abi;

template <>
struct Abi<uint64_t> {
    // The class structure is read up to the end of its data word: 32 + 8 = 40 bytes.
    static constexpr uint64_t class_size = 40, read_only_size = 72, category_size = 48;
    static constexpr uint64_t class_data_offset = 32, name_offset = 24, methods_offset = 32;
    // Both masks drop the low three bits and the high bits that are not part of the address:
    // data_mask keeps bits 3 to 46, isa_mask bits 3 to 35.
    static constexpr uint64_t data_mask = 0x7FFFFFFFFFF8, isa_mask = 0xFFFFFFFF8;
    // An absolute entry is three words, with the implementation in the third; the 32-bit layout
    // follows the same pattern.
    static constexpr uint64_t method_size = 24, imp_offset = 16;
};

template <>
struct Abi<uint32_t> {
    static constexpr uint64_t class_size = 20, read_only_size = 40, category_size = 24;
    static constexpr uint64_t class_data_offset = 16, name_offset = 16, methods_offset = 20;
    // Here just the two low bits are cleared, as the rest of the word is address.
    static constexpr uint64_t data_mask = 0xFFFFFFFC, isa_mask = 0xFFFFFFFC;
    static constexpr uint64_t method_size = 12, imp_offset = 8;
};

// This flag and copied_read_only_flag belong to the first word of a class's data;
// relative_methods_flag has the same value but is tested in a method list header.
constexpr uint32_t realized_flag = 1u << 31;
constexpr uint32_t copied_read_only_flag = 1u << 27;
constexpr uint32_t relative_methods_flag = 1u << 31;
// The entry size shares its word with flags in the two low bits and the upper half. A header word
// of 0x8000000C gives size 12 and, on 64-bit, relative entries.
constexpr uint32_t entry_size_mask = 0xFFFC;
constexpr uint64_t relative_method_size = 12;

// Copies the bytes out instead of casting the pointer, so the source needs no alignment, then
// converts from the image's byte order and widens to 64 bits.
template <typename Word>
uint64_t word_at(const Walk& walk, const unsigned char* bytes, uint64_t offset) {
    Word value;
    klcrash_async_copy_bytes(&value, bytes + offset, sizeof(value));
    return klcrash_async_swap(walk.image->byteorder, value);
}

// Copies bytes from a mapped section when it holds them, else optionally from the task.
bool read_bytes(const Walk& walk, const klcrash_async_symbol_section* const* sections, int count,
                uint64_t address, void* out, uint64_t length, bool from_task) {
    for (int i = 0; i < count; ++i) {
        // One section must hold the whole range; a range that crosses the end of a section counts
        // as not held.
        if (holds(*sections[i], address, length)) {
            klcrash_async_copy_bytes(out, klcrash_async_mobject_remap(&sections[i]->mobj, address, 0, length),
                                     length);
            return true;
        }
    }
    return from_task &&
           klcrash_async_task_read(walk.image->task, address, 0, out, length) == KLCRASH_ESUCCESS;
}

// Fills out, which needs room for class_size bytes. The class list walk passes from_task as false,
// while categories pass true because their class can belong to another image.
template <typename Word>
bool read_class(const Walk& walk, uint64_t address, unsigned char* out, bool from_task) {
    const klcrash_async_symbol_section* const sections[] = {&walk.cache->objc_data, &walk.cache->data};
    return read_bytes(walk, sections, 2, address, out, Abi<Word>::class_size, from_task);
}

// The class's read-only data (name and method list) from its data word, through the cache.
template <typename Word>
klcrash_error_t read_only_data(const Walk& walk, const unsigned char* class_bytes, unsigned char* out) {
    using A = Abi<Word>;
    // The low bits of the data word carry flags and must go before it can serve as an address or a
    // cache key.
    const uint64_t data = word_at<Word>(walk, class_bytes, A::class_data_offset) & A::data_mask;
    uint64_t address = klcrash_async_symbol_cache_lookup_class(walk.cache, data);
    bool copied = false;
    // Zero means a cache miss, so the address has to be worked out from the task.
    if (address == 0) {
        unsigned char head[8 + sizeof(Word)];  // flags, version, pointer
        if (klcrash_async_task_read(walk.image->task, data, 0, head, sizeof(head)) != KLCRASH_ESUCCESS) {
            return KLCRASH_EINVALID_DATA;
        }
        const auto flags = static_cast<uint32_t>(word_at<uint32_t>(walk, head, 0));
        copied = (flags & copied_read_only_flag) != 0;
        // Once the runtime has realized a class, its data word leads to a writable structure whose
        // word at offset 8 points to the read-only data. Before that, the data word points to the
        // read-only data itself.
        address = (flags & realized_flag) != 0 ? word_at<Word>(walk, head, 8) : data;
        // A set low bit marks one more level of indirection: 0x5001 means that the real address is
        // stored at 0x5000.
        if ((address & 1) != 0) {
            Word indirect;
            if (klcrash_async_task_read(walk.image->task, address - 1, 0, &indirect, sizeof(indirect)) !=
                KLCRASH_ESUCCESS) {
                return KLCRASH_EINVALID_DATA;
            }
            address = klcrash_async_swap(walk.image->byteorder, indirect);
        }
        klcrash_async_symbol_cache_insert_class(walk.cache, data, address);
    }
    const klcrash_async_symbol_section* const sections[] = {&walk.cache->objc_const};
    // A copied structure lies outside the image, so a count of 0 skips the section and reads the
    // task. After a cache hit copied stays false, but the range check still sends an address
    // outside the section to the task.
    return read_bytes(walk, sections, copied ? 0 : 1, address, out, A::read_only_size, true)
               ? KLCRASH_ESUCCESS
               : KLCRASH_EINVALID_DATA;
}

// Visits each entry of one list, read from whichever mapped section holds it. The list and all its
// entries must lie within that single section, otherwise the walk fails with
// KLCRASH_EINVALID_DATA.
template <typename Word>
klcrash_error_t enumerate_method_list(const Walk& walk, uint64_t list, klcrash_async_macho_string* class_name,
                                      bool is_class_method) {
    if (list == 0) {
        return KLCRASH_ESUCCESS;  // no methods of this kind
    }
    const klcrash_async_symbol_cache* cache = walk.cache;
    const klcrash_async_symbol_section* holder = nullptr;
    for (const klcrash_async_symbol_section* candidate :
         {&cache->objc_const, &cache->objc_const_ax, &cache->objc_methlist}) {
        // The first section that holds the 8-byte header wins.
        if (holder == nullptr && holds(*candidate, list, 8)) {
            holder = candidate;
        }
    }
    if (holder == nullptr) {
        return KLCRASH_EINVALID_DATA;
    }
    const auto* head =
        static_cast<const unsigned char*>(klcrash_async_mobject_remap(&holder->mobj, list, 0, 8));
    const auto flags = static_cast<uint32_t>(word_at<uint32_t>(walk, head, 0));
    const uint64_t count = word_at<uint32_t>(walk, head, 4);
    const uint64_t entry_size = flags & entry_size_mask;
    const bool relative = sizeof(Word) == 8 && (flags & relative_methods_flag) != 0;
    // Both checks must pass before an entry is touched. A size below the minimum would let field
    // reads run into the next entry or past the list. The product cannot overflow: a 32-bit count
    // times a size below 65536 stays under 2^48.
    if (entry_size < (relative ? relative_method_size : Abi<Word>::method_size) ||
        !holds(*holder, list + 8, count * entry_size)) {
        return KLCRASH_EINVALID_DATA;
    }
    const auto* entries = head + 8;
    for (uint64_t i = 0; i < count; ++i) {
        // Steps by the size stored in the header, not the minimum, so lists with larger entries
        // are still read correctly.
        const unsigned char* entry = entries + i * entry_size;
        // Relative fields count from their own address in the task, not from where the section is
        // mapped here.
        const uint64_t entry_address = list + 8 + i * entry_size;
        uint64_t name = 0, imp = 0;
        if (relative) {
            name = entry_address + static_cast<uint64_t>(static_cast<int64_t>(
                                       static_cast<int32_t>(word_at<uint32_t>(walk, entry, 0))));
            // The implementation field is 8 bytes into the entry, hence the extra 8. The offset is
            // signed: for a list at 0x1000, entry 1 is at 0x1014 and its field at 0x101C, so an
            // offset of -0x14 gives 0x1008.
            imp = entry_address + 8 +
                  static_cast<uint64_t>(
                      static_cast<int64_t>(static_cast<int32_t>(word_at<uint32_t>(walk, entry, 8))));
        } else {
            name = word_at<Word>(walk, entry, 0);
            imp = word_at<Word>(walk, entry, Abi<Word>::imp_offset);
        }
        // A name inside the selector references is the address of a pointer to the text, so it
        // takes one more load. Any other name is used as the text's address.
        if (holds(cache->objc_selrefs, name, 8)) {
            const auto* reference = static_cast<const unsigned char*>(
                klcrash_async_mobject_remap(&cache->objc_selrefs.mobj, name, 0, 8));
            name = word_at<uint64_t>(walk, reference, 0);
        }
        visit_method(walk, is_class_method, class_name, name, imp);
    }
    return KLCRASH_ESUCCESS;
}

// Gets the read-only data through the cache, then visits its method list under the class's own
// name. Works for a meta-class too, whose list holds the class methods.
template <typename Word>
klcrash_error_t enumerate_class(const Walk& walk, const unsigned char* class_bytes, bool is_class_method) {
    unsigned char read_only[Abi<Word>::read_only_size];
    const klcrash_error_t status = read_only_data<Word>(walk, class_bytes, read_only);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    klcrash_async_macho_string class_name;
    klcrash_async_macho_string_init(&class_name, walk.image,
                                    word_at<Word>(walk, read_only, Abi<Word>::name_offset));
    const klcrash_error_t result = enumerate_method_list<Word>(
        walk, word_at<Word>(walk, read_only, Abi<Word>::methods_offset), &class_name, is_class_method);
    // The name is shared by all methods of the list, so it is released after the last visit.
    klcrash_async_macho_string_free(&class_name);
    return result;
}

// For each pointer in the class list, visits the instance methods, then follows isa to the
// meta-class for the class methods.
template <typename Word>
klcrash_error_t enumerate_classes(const Walk& walk) {
    using A = Abi<Word>;
    const klcrash_async_mobject& list = walk.cache->class_list.mobj;
    for (uint64_t offset = 0; offset + sizeof(Word) <= list.length; offset += sizeof(Word)) {
        const uint64_t address =
            word_at<Word>(walk, reinterpret_cast<const unsigned char*>(list.address), offset);
        unsigned char class_bytes[A::class_size];
        if (!read_class<Word>(walk, address, class_bytes, false)) {
            return KLCRASH_EINVALID_DATA;
        }
        klcrash_error_t status = enumerate_class<Word>(walk, class_bytes, false);
        // KLCRASH_ENOTFOUND passes over this class and its meta-class; other failures end the
        // walk.
        if (status == KLCRASH_ENOTFOUND) {
            continue;
        }
        if (status != KLCRASH_ESUCCESS) {
            return status;
        }
        // Must be read before class_bytes is overwritten with the meta-class below. A set low bit
        // means that isa has other data packed around the pointer, which the mask removes.
        uint64_t isa = word_at<Word>(walk, class_bytes, 0);
        if ((isa & 1) != 0) {
            isa &= A::isa_mask;
        }
        if (!read_class<Word>(walk, isa, class_bytes, false)) {
            return KLCRASH_EINVALID_DATA;
        }
        status = enumerate_class<Word>(walk, class_bytes, true);
        if (status != KLCRASH_ESUCCESS && status != KLCRASH_ENOTFOUND) {
            return status;
        }
    }
    return KLCRASH_ESUCCESS;
}

// Visits the methods that categories add, reported under the name of the class they extend. In
// words, a category holds the class at 1, the instance methods at 2 and the class methods at 3; on
// 64-bit these are offsets 8, 16 and 24.
template <typename Word>
klcrash_error_t enumerate_categories(const Walk& walk) {
    using A = Abi<Word>;
    // An image without categories is a success, so the walk as a whole still counts as complete.
    if (!walk.cache->category_list.mapped) {
        return KLCRASH_ESUCCESS;
    }
    const klcrash_async_mobject& list = walk.cache->category_list.mobj;
    const klcrash_async_symbol_section* const constants[] = {&walk.cache->objc_const};
    for (uint64_t offset = 0; offset + sizeof(Word) <= list.length; offset += sizeof(Word)) {
        const uint64_t address =
            word_at<Word>(walk, reinterpret_cast<const unsigned char*>(list.address), offset);
        unsigned char category[A::category_size];
        unsigned char class_bytes[A::class_size];
        unsigned char read_only[A::read_only_size];
        // The category itself must lie in the constant data, but its class may be read from the
        // task.
        if (!read_bytes(walk, constants, 1, address, category, A::category_size, false) ||
            !read_class<Word>(walk, word_at<Word>(walk, category, sizeof(Word)), class_bytes, true)) {
            return KLCRASH_EINVALID_DATA;
        }
        klcrash_error_t status = read_only_data<Word>(walk, class_bytes, read_only);
        klcrash_async_macho_string class_name;
        klcrash_async_macho_string_init(&class_name, walk.image,
                                        word_at<Word>(walk, read_only, A::name_offset));
        if (status == KLCRASH_ESUCCESS) {
            status = enumerate_method_list<Word>(walk, word_at<Word>(walk, category, 2 * sizeof(Word)),
                                                 &class_name, false);
        }
        // Class methods are visited only if the instance list succeeded, so the first failure is
        // the one returned.
        if (status == KLCRASH_ESUCCESS) {
            status = enumerate_method_list<Word>(walk, word_at<Word>(walk, category, 3 * sizeof(Word)),
                                                 &class_name, true);
        }
        klcrash_async_macho_string_free(&class_name);
        if (status != KLCRASH_ESUCCESS && status != KLCRASH_ENOTFOUND) {
            return status;
        }
    }
    return KLCRASH_ESUCCESS;
}

template <typename Word>
klcrash_error_t enumerate(const Walk& walk) {
    klcrash_error_t status = enumerate_classes<Word>(walk);
    if (status == KLCRASH_ESUCCESS) {
        status = enumerate_categories<Word>(walk);
    }
    return status;
}

}  // namespace

// Picks the word size from the image once; everything below is compiled separately for each width.
klcrash_error_t enumerate_modern(const Walk& walk) {
    const klcrash_error_t status = load_sections(walk.image, walk.cache);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    const klcrash_error_t result = walk.image->m64 ? enumerate<uint64_t>(walk) : enumerate<uint32_t>(walk);
    // Set after a full pass only, so a failed walk does not turn off the legacy probe.
    if (result == KLCRASH_ESUCCESS) {
        walk.cache->objc2_seen = true;
    }
    return result;
}

}  // namespace klcrash::async::objc
