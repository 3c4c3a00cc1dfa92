#pragma once

#include <cstdint>
#include <string>

// What a symbol lookup called back with, and how often.
struct FoundSymbol {
    uint64_t address = 0;
    std::string name;
    int calls = 0;
};

// A lookup callback whose context is a FoundSymbol.
inline void record_found_symbol(uint64_t address, const char* name, void* context) {
    auto* found = static_cast<FoundSymbol*>(context);
    *found = {address, name, found->calls + 1};
}
