#include "crashreporter/image/elf_symbols.h"

#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/memory/mobject.h"

#include <elf.h>

namespace {

using OpenTable = klcrash_async_elf_open_table;

bool open_table(const klcrash_async_elf* image, const klcrash_async_elf_symbols& table, OpenTable* out) {
    out->count = 0;
    if (table.count == 0 || table.strtab_size == 0 || table.count > UINT64_MAX / sizeof(Elf64_Sym)) {
        return false;
    }
    if (klcrash_async_mobject_init(&out->symbols, image->task, table.symtab_address,
                                   table.count * sizeof(Elf64_Sym), false) != KLCRASH_ESUCCESS ||
        klcrash_async_mobject_init(&out->strings, image->task, table.strtab_address, table.strtab_size,
                                   false) != KLCRASH_ESUCCESS) {
        return false;
    }
    // Entries are read in place, which needs the table's natural alignment.
    if (out->symbols.address % alignof(Elf64_Sym) != 0) {
        return false;
    }
    out->count = out->symbols.length / sizeof(Elf64_Sym);
    return out->count != 0;
}

const Elf64_Sym& entry_at(const OpenTable& table, uint64_t index) {
    return reinterpret_cast<const Elf64_Sym*>(table.symbols.address)[index];
}

bool names_code_or_data(const Elf64_Sym& symbol) {
    if (symbol.st_name == 0 || symbol.st_shndx == SHN_UNDEF || symbol.st_shndx == SHN_ABS) {
        return false;
    }
    switch (ELF64_ST_TYPE(symbol.st_info)) {
        case STT_FUNC:
        case STT_GNU_IFUNC:
        case STT_OBJECT:
        case STT_NOTYPE:
            return true;
        default:
            return false;
    }
}

// The name when every byte up to its NUL lies in the string table, else null.
const char* name_at(const OpenTable& table, uint32_t offset) {
    const auto* strings = reinterpret_cast<const char*>(table.strings.address);
    for (uint64_t i = offset; i < table.strings.length; ++i) {
        if (strings[i] == 0) {
            return strings + offset;
        }
    }
    return nullptr;
}

struct Candidate {
    bool found = false;
    uint64_t value = 0;
    uint32_t name = 0;
    const OpenTable* table = nullptr;
};

bool covers(const Elf64_Sym& symbol, uint64_t relative_pc) {
    return relative_pc - symbol.st_value < symbol.st_size;
}

// What one pass over the tables learns about the symbols at or below a pc. A symbol with a size
// names exactly [value, value + size): in a stripped library the internal function after an
// exported one lies outside every symbol, and must stay nameless rather than take the exported
// name. A symbol of size 0 is an assembly label whose end was never recorded; it names the code
// after it only while no sized symbol starts at or above it, since a sized symbol there ends the
// label's reach.
struct Search {
    Candidate covering;       // the highest sized symbol whose range holds the pc
    Candidate label;          // the highest symbol of size 0
    Candidate highest_sized;  // the highest sized symbol, holding the pc or not

    // The first of equal values keeps its place, so the full table wins over the dynamic one.
    static bool beats(const Candidate& candidate, uint64_t value) {
        return !candidate.found || value > candidate.value;
    }

    // Whether the symbol changes what the search knows: only then is its name read.
    bool is_news(const Elf64_Sym& symbol, uint64_t relative_pc) const {
        if (symbol.st_size == 0) {
            return beats(label, symbol.st_value);
        }
        return beats(highest_sized, symbol.st_value) ||
               (covers(symbol, relative_pc) && beats(covering, symbol.st_value));
    }

    void take(const Elf64_Sym& symbol, uint64_t relative_pc, const OpenTable* table) {
        const Candidate candidate{true, symbol.st_value, symbol.st_name, table};
        if (symbol.st_size == 0) {
            label = candidate;
            return;
        }
        if (beats(highest_sized, symbol.st_value)) {
            highest_sized = candidate;
        }
        if (covers(symbol, relative_pc) && beats(covering, symbol.st_value)) {
            covering = candidate;
        }
    }

    const Candidate* result() const {
        if (covering.found) {
            return &covering;
        }
        if (label.found && beats(highest_sized, label.value)) {
            return &label;
        }
        return nullptr;
    }
};

void search_table(const OpenTable& table, uint64_t relative_pc, Search* search) {
    for (uint64_t i = 0; i < table.count; ++i) {
        const Elf64_Sym& symbol = entry_at(table, i);
        if (!names_code_or_data(symbol) || symbol.st_value > relative_pc ||
            !search->is_news(symbol, relative_pc)) {
            continue;
        }
        const char* name = name_at(table, symbol.st_name);
        // Mapping symbols ("$x", "$d") mark code and data runs, they do not name anything.
        if (name == nullptr || name[0] == '$') {
            continue;
        }
        search->take(symbol, relative_pc, &table);
    }
}

}  // namespace

void klcrash_async_elf_tables_open(klcrash_async_elf_tables* tables, const klcrash_async_elf* image) {
    tables->image = image;
    open_table(image, image->file_symbols, &tables->full);
    open_table(image, image->dynamic_symbols, &tables->dynamic);
}

klcrash_error_t klcrash_async_elf_tables_find_symbol_by_pc(const klcrash_async_elf_tables* tables,
                                                           uint64_t pc,
                                                           klcrash_async_found_symbol_cb callback,
                                                           void* context) {
    const klcrash_async_elf* image = tables->image;
    const uint64_t relative_pc = pc - static_cast<uint64_t>(image->load_bias);
    Search search;
    search_table(tables->full, relative_pc, &search);
    search_table(tables->dynamic, relative_pc, &search);
    const Candidate* best = search.result();
    if (best == nullptr) {
        return KLCRASH_ENOTFOUND;
    }
    const char* name = name_at(*best->table, best->name);
    callback(best->value + static_cast<uint64_t>(image->load_bias), name, context);
    return KLCRASH_ESUCCESS;
}

klcrash_error_t klcrash_async_elf_find_symbol_by_pc(const klcrash_async_elf* image, uint64_t pc,
                                                    klcrash_async_found_symbol_cb callback, void* context) {
    klcrash_async_elf_tables tables;
    klcrash_async_elf_tables_open(&tables, image);
    return klcrash_async_elf_tables_find_symbol_by_pc(&tables, pc, callback, context);
}

klcrash_error_t klcrash_async_elf_find_symbol_by_name(const klcrash_async_elf* image, const char* name,
                                                      uint64_t* address) {
    OpenTable tables[2];
    const klcrash_async_elf_symbols* sources[2] = {&image->dynamic_symbols, &image->file_symbols};
    for (int t = 0; t < 2; ++t) {
        if (!open_table(image, *sources[t], &tables[t])) {
            continue;
        }
        for (uint64_t i = 0; i < tables[t].count; ++i) {
            const Elf64_Sym& symbol = entry_at(tables[t], i);
            const char* candidate = names_code_or_data(symbol) ? name_at(tables[t], symbol.st_name) : nullptr;
            if (candidate != nullptr && klcrash_async_compare_strings(candidate, name) == 0) {
                *address = symbol.st_value + static_cast<uint64_t>(image->load_bias);
                return KLCRASH_ESUCCESS;
            }
        }
    }
    return KLCRASH_ENOTFOUND;
}
