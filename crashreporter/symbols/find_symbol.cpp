/*
 * Finds the best name for a program counter by letting up to two searches offer candidates to one
 * Lookup on the stack, then passes the winner to the caller's callback. The symbol table is
 * searched first and Objective-C metadata second; as a later candidate wins at an equal address,
 * the method is preferred on a tie. Names are copied and cut to a fixed buffer, so no memory is
 * allocated.
 */
#include "crashreporter/symbols/find_symbol.h"

#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/symbols/objc_metadata.h"

namespace {

constexpr size_t max_name_length = klcrash_async_symbol_name_size - 1;
// What remains of 255 characters after the sign and "[". A class name this long fills the buffer,
// leaving no room for the blank, selector or "]".
constexpr size_t max_class_name_length = 253;

// The address means something only once found is set, since 0 could be a real address.
struct Lookup {
    char name[klcrash_async_symbol_name_size];
    bool found;
    uint64_t address;
};

// A later candidate replaces the recorded one unless it lies below it.
bool takes_over(const Lookup* lookup, uint64_t address) {
    // With 0x1000 recorded, 0x1000 and 0x1200 replace it and 0xf00 does not. The program counter
    // is not checked here: the searches must offer only addresses at or below it.
    return !lookup->found || address >= lookup->address;
}

// Appends at most `room` bytes of text; returns the new length.
size_t append(char* buffer, size_t length, const char* text, size_t text_length, size_t room) {
    // Writes no NUL; callers end the name themselves once the last piece is in.
    const size_t count = text_length < room ? text_length : room;
    klcrash_async_copy_bytes(buffer + length, text, count);
    return length + count;
}

void record_symbol(uint64_t address, const char* name, void* context) {
    auto* lookup = static_cast<Lookup*>(context);
    if (!takes_over(lookup, address)) {
        return;
    }
    const size_t length = append(lookup->name, 0, name, klcrash_async_string_length(name), max_name_length);
    lookup->name[length] = 0;
    lookup->address = address;
    lookup->found = true;
}

// "+[Class selector]" or "-[Class selector]", within 255 characters.
void record_method(bool is_class_method, klcrash_async_macho_string* class_name,
                   klcrash_async_macho_string* method_name, uint64_t imp, void* context) {
    auto* lookup = static_cast<Lookup*>(context);
    const char* class_text = nullptr;
    const char* method_text = nullptr;
    uint64_t class_length = 0, method_length = 0;
    // Everything that can fail comes before the first write to lookup, so a method with an
    // unreadable name leaves an earlier candidate whole.
    if (klcrash_async_macho_string_get_pointer(class_name, &class_text) != KLCRASH_ESUCCESS ||
        klcrash_async_macho_string_get_length(class_name, &class_length) != KLCRASH_ESUCCESS ||
        klcrash_async_macho_string_get_pointer(method_name, &method_text) != KLCRASH_ESUCCESS ||
        klcrash_async_macho_string_get_length(method_name, &method_length) != KLCRASH_ESUCCESS ||
        !takes_over(lookup, imp)) {
        return;
    }
    char* name = lookup->name;
    size_t length = 0;
    name[length++] = is_class_method ? '+' : '-';
    name[length++] = '[';
    length = append(name, length, class_text, class_length, max_class_name_length);
    // Every piece is cut to the room left, so a class name of the full 253 characters cannot
    // push the blank past the last character.
    length = append(name, length, " ", 1, max_name_length - length);
    length = append(name, length, method_text, method_length, max_name_length - length);
    // The bracket is dropped when the text already fills 255 characters, keeping the last byte for
    // the NUL. Class Foo and selector bar give "-[Foo bar]".
    if (length < max_name_length) {
        name[length++] = ']';
    }
    name[length] = 0;
    lookup->address = imp;
    lookup->found = true;
}

// ELF tables stay opened while consecutive frames fall in the same image.
klcrash_error_t find_in_symbol_table(const klcrash_async_image* image, klcrash_async_symbol_cache* cache,
                                     uint64_t pc, Lookup* lookup) {
    if (image->format != KLCRASH_ASYNC_IMAGE_ELF) {
        return klcrash_async_image_find_symbol_by_pc(image, pc, record_symbol, lookup);
    }
    // Images are told apart by the address of their ELF part, not by content.
    if (cache->elf_tables.image != &image->elf) {
        klcrash_async_elf_tables_open(&cache->elf_tables, &image->elf);
    }
    return klcrash_async_elf_tables_find_symbol_by_pc(&cache->elf_tables, pc, record_symbol, lookup);
}

}  // namespace

klcrash_error_t klcrash_async_find_symbol(const klcrash_async_image* image, uint32_t strategy,
                                          klcrash_async_symbol_cache* cache, uint64_t pc,
                                          klcrash_async_found_symbol_cb callback, void* context) {
    Lookup lookup;
    // Clears found, so the first candidate offered is taken whatever its address.
    klcrash_async_fill_bytes(&lookup, 0, sizeof(lookup));
    bool succeeded = false;
    if ((strategy & KLCRASH_ASYNC_SYMBOL_STRATEGY_SYMBOL_TABLE) != 0) {
        succeeded = find_in_symbol_table(image, cache, pc, &lookup) == KLCRASH_ESUCCESS;
    }
    // Runs even after the symbol table gave a name, because a method may start nearer to pc. The
    // call stands left of the "||" so that an earlier success cannot skip it.
    if ((strategy & KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC) != 0 && image->format == KLCRASH_ASYNC_IMAGE_MACHO) {
        succeeded = klcrash_async_objc_find_method(&image->macho, cache, pc, record_method, &lookup) ==
                        KLCRASH_ESUCCESS ||
                    succeeded;
    }
    if (!succeeded) {
        return KLCRASH_ENOTFOUND;
    }
    // A search can succeed while record_method turned its candidate down over an unreadable name;
    // this reports an error instead of an empty name.
    if (!lookup.found) {
        return KLCRASH_EINTERNAL;
    }
    // The name lives in this stack frame, so the callback must copy it to keep it.
    callback(lookup.address, lookup.name, context);
    return KLCRASH_ESUCCESS;
}
