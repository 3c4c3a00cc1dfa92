// The legacy runtime's metadata cannot be produced by today's toolchains, so this test lays it
// out by hand: the 32-bit fixture's __DATA segment becomes "__OBJC" with a "__module_info"
// section whose one module lists one class, and the class and its meta-class carry one method
// each (one as a single list, one through a terminated array of lists).

#include "crashreporter/image/image.h"
#include "crashreporter/symbols/find_symbol.h"
#include "tests/crashreporter/support/found_symbol.h"
#include "tests/crashreporter/support/loaded_macho.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <cstring>

namespace {

constexpr uint32_t lc_segment = 1;

// Writes 32-bit words and strings into a page below 4 GiB and hands out their addresses.
class LowPage {
public:
    LowPage() : base_(map_test_pages(page_size, true)) {}
    ~LowPage() { munmap(base_, page_size); }
    LowPage(const LowPage&) = delete;
    LowPage& operator=(const LowPage&) = delete;

    uint32_t words(std::initializer_list<uint32_t> values) {
        const uint32_t address = here();
        for (uint32_t value : values) {
            std::memcpy(base_ + used_, &value, 4);
            used_ += 4;
        }
        return address;
    }
    uint32_t text(const char* value) {
        const uint32_t address = here();
        std::memcpy(base_ + used_, value, std::strlen(value) + 1);
        used_ += (std::strlen(value) + 4) & ~size_t{3};
        return address;
    }
    // Pointers that carry flags in their low bits need 8-byte alignment.
    void align8() { used_ = (used_ + 7) & ~size_t{7}; }

private:
    static constexpr size_t page_size = 4096;
    uint32_t here() const { return static_cast<uint32_t>(reinterpret_cast<uint64_t>(base_) + used_); }

    unsigned char* base_;
    size_t used_ = 0;
};

TEST(LegacyObjectiveC, ModuleClassesNameTheirMethods) {
    LoadedMachO loaded(TAVLEN_MACHO_FIXTURE_DIR "/objc_methods_arm64_32.dylib");
    LowPage page;
    const uint32_t class_name = page.text("Legacy");
    const uint32_t instance_list = page.words({0, 1, page.text("tick"), 0, 0x1000});
    const uint32_t class_list = page.words({0, 1, page.text("make"), 0, 0x2000});
    const uint32_t class_lists = page.words({class_list, 0xFFFFFFFF});
    page.align8();
    const uint32_t meta_class = page.words({0, 0, class_name, 0, 0, 0, 0, class_lists, 0, 0});
    const uint32_t a_class =
        page.words({meta_class | 1, 0, class_name, 0, 0x4000, 0, 0, instance_list, 0, 0});
    const uint32_t symtab = page.words({0, 0, 1 /* one class, no categories */, a_class});

    // __DATA becomes __OBJC; its first section becomes the 16-byte module list.
    uint64_t command = 28;
    while (
        !(loaded.peek<uint32_t>(command) == lc_segment &&
          std::strcmp(reinterpret_cast<const char*>(loaded.header_address() + command + 8), "__DATA") == 0)) {
        command += loaded.peek<uint32_t>(command + 4);
    }
    std::memcpy(reinterpret_cast<char*>(loaded.header_address() + command + 8), "__OBJC", 7);
    const uint64_t section = command + 56;
    std::memcpy(reinterpret_cast<char*>(loaded.header_address() + section), "__module_info\0\0", 16);
    loaded.patch<uint32_t>(section + 36, 16);
    const uint64_t modules = loaded.peek<uint32_t>(section + 32) + loaded.slide();
    const uint32_t module[] = {7, 16, 0, symtab};
    std::memcpy(reinterpret_cast<void*>(modules), module, sizeof module);

    klcrash_async_image image;
    ASSERT_EQ(klcrash_async_image_init(&image, klcrash_async_task_self(), "legacy", loaded.header_address()),
              KLCRASH_ESUCCESS);
    klcrash_async_symbol_cache cache;
    klcrash_async_symbol_cache_init(&cache);
    const struct {
        uint64_t pc;
        uint64_t start;
        const char* name;
    } cases[] = {{0x1004, 0x1000, "-[Legacy tick]"}, {0x2008, 0x2000, "+[Legacy make]"}};
    for (const auto& c : cases) {
        FoundSymbol found;
        ASSERT_EQ(klcrash_async_find_symbol(&image, KLCRASH_ASYNC_SYMBOL_STRATEGY_OBJC, &cache, c.pc,
                                            record_found_symbol, &found),
                  KLCRASH_ESUCCESS)
            << c.name;
        EXPECT_EQ(found.name, c.name);
        EXPECT_EQ(found.address, c.start);
    }
    klcrash_async_symbol_cache_free(&cache);
    klcrash_async_image_free(&image);
}

}  // namespace
