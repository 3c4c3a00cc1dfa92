/*
 * Checks that a program counter is turned into the right symbol name and start address, mostly on
 * Mach-O fixtures loaded into memory and once on the running ELF executable. A Fixture pairs a
 * loaded image with the listing of its symbols: a test takes the true address from the listing,
 * asks find() about it, and compares what the callback stored in a Found. Some tests first edit
 * the loaded copy, renaming a section, hiding symbols or rewriting a method list, to force one
 * source of names. The image is read on first use, so sections are renamed before the first
 * lookup.
 */
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/image/image.h"
#include "tests/crashreporter/support/found_symbol.h"
#include "tests/crashreporter/support/loaded_macho.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string fixture_dir = TAVLEN_MACHO_FIXTURE_DIR;
const char* const architectures[] = {"x86_64", "arm64", "arm64_32"};
// 260 characters, so a method name built on it cannot fit the 255 characters a found name is cut
// to.
const std::string long_class_name = "L" + std::string(259, 'o');

using Found = FoundSymbol;
constexpr auto record = record_found_symbol;

// A fixture loaded into memory and read as an image, with its tools' listing at hand.
class Fixture {
public:
    Fixture(const std::string& stem, const std::string& arch)
        : base_(fixture_dir + "/" + stem + "_" + arch),
          loaded_(base_ + ".dylib"),
          listing_(read_macho_listing(base_ + ".nm", base_ + ".headers")) {
        klcrash_async_symbol_cache_init(&cache_);
    }
    ~Fixture() {
        klcrash_async_symbol_cache_free(&cache_);
        // image_ is filled in by image(), so a fixture that was never looked up in has nothing to
        // free here.
        if (ready_) {
            klcrash_async_image_free(&image_);
        }
    }

    // Renames a section in the load commands, e.g. to make it missing.
    void rename_section(const char* from, const char* to) {
        // Scans the first 0x1000 bytes from the header for the name itself instead of walking the
        // load commands; the bound leaves room for a whole 16-byte section name. Terminators are
        // neither compared nor written, because a name such as "__objc_classlist" fills all 16
        // bytes. The new name must be as long as the old one, or the field ends up holding a mix
        // of both.
        for (uint64_t offset = 0; offset + 16 <= 0x1000; ++offset) {
            if (std::memcmp(reinterpret_cast<const char*>(loaded_.header_address() + offset), from,
                            std::strlen(from)) == 0) {
                std::memcpy(reinterpret_cast<char*>(loaded_.header_address() + offset), to, std::strlen(to));
            }
        }
    }

    // Hides symbols from the symbol table so only the Objective-C metadata names their code.
    void hide_symbols_starting_with(char first) {
        const auto* image = &this->image()->macho;
        klcrash_async_macho_symtab_reader reader;
        ASSERT_EQ(klcrash_async_macho_symtab_reader_init(&reader, image), KLCRASH_ESUCCESS);
        for (uint32_t i = 0; i < reader.nsyms; ++i) {
            const auto entry = klcrash_async_macho_symtab_reader_read(&reader, reader.symtab, i);
            const char* name = klcrash_async_macho_symtab_reader_symbol_name(&reader, entry.n_strx);
            if (name != nullptr && name[0] == first) {
                auto* table = const_cast<unsigned char*>(static_cast<const unsigned char*>(reader.symtab));
                // A symbol entry takes 16 bytes in a 64-bit image and 12 in a 32-bit one, and its
                // type byte follows the 4-byte name offset: entry 3 has it at byte 52 or 40.
                table[(image->m64 ? 16 : 12) * i + 4] = 0;  // n_type: undefined
            }
        }
        klcrash_async_macho_symtab_reader_free(&reader);
    }

    const klcrash_async_image* image() {
        if (!ready_) {
            EXPECT_EQ(klcrash_async_image_init(&image_, klcrash_async_task_self(), base_.c_str(),
                                               loaded_.header_address()),
                      KLCRASH_ESUCCESS);
            ready_ = true;
        }
        return &image_;
    }

    uint64_t header_address() const { return loaded_.header_address(); }

    uint64_t address_of(const std::string& symbol) const {
        for (const auto& [address, name] : listing_.defined_symbols) {
            if (name == symbol) {
                // The listing holds link-time addresses; the slide moves them to where the fixture
                // was loaded.
                return address + loaded_.slide();
            }
        }
        ADD_FAILURE() << "no symbol " << symbol;
        return 0;
    }

    klcrash_error_t find(uint32_t strategy, uint64_t pc, Found* found) {
        return klcrash_async_find_symbol(image(), strategy, &cache_, pc, record, found);
    }

private:
    std::string base_;
    LoadedMachO loaded_;
    MachOListing listing_;
    klcrash_async_image image_{};
    bool ready_ = false;
    klcrash_async_symbol_cache cache_{};
};

TEST(FindSymbol, ObjectiveCMetadataNamesClassAndInstanceMethods) {
    struct Case {
        const char* symbol;  // the compiler's local symbol for the method
        std::string expected;
    };
    // The null symbol stands for the method of the long class. Its full name has 2 + 260 + 6 = 268
    // characters, and "-[" with 253 characters of the class name makes the expected 255.
    const Case cases[] = {
        {"+[Foo load]", "+[Foo load]"},
        {"-[Foo bar]", "-[Foo bar]"},
        {"-[Foo(Extra) baz]", "-[Foo baz]"},  // categories are named by their class
        {"+[Bar load]", "+[Bar load]"},       // a class without instance methods
        {nullptr, "-[" + long_class_name.substr(0, 253)},
    };
    for (const char* arch : architectures) {
        Fixture fixture("objc_methods", arch);
        for (const Case& c : cases) {
            const std::string symbol = c.symbol != nullptr ? c.symbol : "-[" + long_class_name + " tail]";
            const uint64_t imp = fixture.address_of(symbol);
            Found found;
            // One byte past the start, so the lookup has to find the method that covers the
            // address and still report its first byte.
            ASSERT_EQ(fixture.find(KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC, imp + 1, &found), KLCRASH_ESUCCESS)
                << arch << " " << symbol;
            EXPECT_EQ(found.name, c.expected) << arch;
            EXPECT_EQ(found.address, imp) << arch << " " << symbol;
            EXPECT_EQ(found.calls, 1);
        }
    }
}

TEST(FindSymbol, TheHigherCandidateWinsWhenBothStrategiesRun) {
    for (const char* arch : architectures) {
        Fixture fixture("objc_methods", arch);
        const uint64_t function = fixture.address_of("_plain_function");
        const uint64_t method = fixture.address_of("-[Foo bar]");
        // Instance methods go from the symbol table, so for bar it can offer just a lower symbol,
        // while the metadata still knows the method's start. For _plain_function it is the other
        // way round: the symbol table has the higher start.
        fixture.hide_symbols_starting_with('-');
        Found found;
        ASSERT_EQ(fixture.find(KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL, function + 1, &found), KLCRASH_ESUCCESS);
        EXPECT_EQ(found.name, "_plain_function") << arch;

        ASSERT_EQ(fixture.find(KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL, method + 1, &found), KLCRASH_ESUCCESS);
        EXPECT_EQ(found.name, "-[Foo bar]") << arch;
        EXPECT_EQ(found.address, method);
        ASSERT_EQ(fixture.find(KLCRASH_ASYNC_SYMBOL_STRATEGY_SYMBOL_TABLE, method + 1, &found),
                  KLCRASH_ESUCCESS);
        EXPECT_NE(found.name, "-[Foo bar]") << arch;  // the symbol table alone no longer knows it
    }
}

// Rewrites Foo's instance methods into the relative form whose names go through the selector
// references, as newer compilers emit them.
void make_foo_methods_relative(Fixture& fixture) {
    const uint64_t list = fixture.address_of("__OBJC_$_INSTANCE_METHODS_Foo");
    klcrash_async_mobject selrefs;
    ASSERT_EQ(klcrash_async_macho_map_section(&fixture.image()->macho, "__DATA", "__objc_selrefs", &selrefs),
              KLCRASH_ESUCCESS);
    auto* header = reinterpret_cast<uint32_t*>(list);
    const uint32_t count = header[1];
    std::vector<uint64_t> names(count), imps(count);
    // Both pointers are copied out first because the new 12-byte entries are written over the old
    // 24-byte ones: new entry 1 starts at byte 20 of the list, inside old entry 0, which spans
    // bytes 8 to 31.
    for (uint32_t i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const uint64_t*>(list + 8 + 24 * i);
        names[i] = entry[0];
        imps[i] = entry[2];
    }
    // The top bit marks the list as relative; the low part is the new entry size.
    header[0] = 0x80000000u | 12;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = list + 8 + 12 * i;
        uint64_t selref = 0;
        // Looks for the slot that holds this method's selector pointer. Slots are read 8 bytes at
        // a time, so this works for 64-bit images alone.
        for (uint64_t at = selrefs.task_address; at < selrefs.task_address + selrefs.length; at += 8) {
            selref = *reinterpret_cast<const uint64_t*>(at) == names[i] ? at : selref;
        }
        ASSERT_NE(selref, 0u) << "no selector reference for method " << i;
        auto* fields = reinterpret_cast<int32_t*>(entry);
        // Each offset counts from the address of its own field, hence entry for the name and entry
        // + 8 for the code.
        fields[0] = static_cast<int32_t>(selref - entry);
        fields[1] = 0;
        fields[2] = static_cast<int32_t>(imps[i] - (entry + 8));
    }
}

TEST(FindSymbol, RelativeMethodListsResolveNamesThroughSelectorReferences) {
    for (const char* arch : {"x86_64", "arm64"}) {
        Fixture fixture("objc_methods", arch);
        make_foo_methods_relative(fixture);
        const uint64_t bar = fixture.address_of("-[Foo bar]");
        Found found;
        ASSERT_EQ(fixture.find(KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC, bar, &found), KLCRASH_ESUCCESS) << arch;
        EXPECT_EQ(found.name, "-[Foo bar]") << arch;
        EXPECT_EQ(found.address, bar) << arch;
    }
}

TEST(FindSymbol, SymbolTableNamesAreCutTo255Characters) {
    Fixture fixture("symbols", "arm64");
    // Grows to 1 + 100 * 3 = 301 characters, well over the limit.
    std::string expected = "_";
    for (int i = 0; i < 100; ++i) {
        expected += "abc";
    }
    const uint64_t start = fixture.address_of(expected);
    Found found;
    ASSERT_EQ(fixture.find(KLCRASH_ASYNC_SYMBOL_STRATEGY_SYMBOL_TABLE, start, &found), KLCRASH_ESUCCESS);
    EXPECT_EQ(found.name, expected.substr(0, 255));
    EXPECT_EQ(found.address, start);
}

TEST(FindSymbol, NothingRequestedOrNothingFoundIsNotFound) {
    Fixture symbols("symbols", "x86_64");
    Fixture objc("objc_methods", "x86_64");
    const uint64_t visible = symbols.address_of("_visible");
    const uint64_t load = objc.address_of("+[Foo load]");
    objc.rename_section("__objc_classlist", "__objc_classlisX");
    struct Case {
        const char* what;
        Fixture* fixture;
        uint32_t strategy;
        uint64_t pc;
    };
    // load is a real method's address, so the renamed class list is what makes its case fail. The
    // header address lies before the code, so no symbol starts at or below it.
    const Case cases[] = {
        {"strategy 0", &symbols, KLCRASH_ASYNC_SYMBOL_STRATEGY_NONE, visible},
        {"no Objective-C metadata", &symbols, KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC, visible},
        {"no class list", &objc, KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC, load},
        {"below every symbol", &symbols, KLCRASH_ASYNC_SYMBOL_STRATEGY_SYMBOL_TABLE,
         symbols.header_address()},
    };
    for (const Case& c : cases) {
        Found found;
        EXPECT_EQ(c.fixture->find(c.strategy, c.pc, &found), KLCRASH_ENOTFOUND) << c.what;
        EXPECT_EQ(found.calls, 0) << c.what;
    }
}

TEST(FindSymbol, CategoriesAreOptional) {
    Fixture fixture("objc_methods", "arm64");
    fixture.rename_section("__objc_catlist", "__objc_catlisX");
    const uint64_t load = fixture.address_of("+[Foo load]");
    Found found;
    ASSERT_EQ(fixture.find(KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC, load, &found), KLCRASH_ESUCCESS);
    EXPECT_EQ(found.name, "+[Foo load]");
}

TEST(FindSymbol, ElfImagesUseTheirSymbolTables) {
    Dl_info info{};
    // Gives the load address of the object that holds the function, here the test executable
    // itself, whose path comes from /proc/self/exe.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&klcrash_async_find_symbol), &info), 0);
    char path[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
    klcrash_async_image image;
    ASSERT_EQ(klcrash_async_image_init(&image, klcrash_async_task_self(), path,
                                       reinterpret_cast<uint64_t>(info.dli_fbase)),
              KLCRASH_ESUCCESS);
    klcrash_async_symbol_cache cache;
    klcrash_async_symbol_cache_init(&cache);
    const auto function = reinterpret_cast<uint64_t>(&klcrash_async_find_symbol);
    Found found;
    ASSERT_EQ(klcrash_async_find_symbol(&image, KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL, &cache, function + 2,
                                        record, &found),
              KLCRASH_ESUCCESS);
    EXPECT_EQ(found.address, function);
    EXPECT_NE(found.name.find("klcrash_async_find_symbol"), std::string::npos) << found.name;
    EXPECT_EQ(klcrash_async_find_symbol(&image, KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC, &cache, function, record,
                                        &found),
              KLCRASH_ENOTFOUND);
    klcrash_async_symbol_cache_free(&cache);
    klcrash_async_image_free(&image);
}

}  // namespace
