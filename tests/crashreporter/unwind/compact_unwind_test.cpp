/*
 * Compares compact unwinding with what the toolchain says about real fixtures. One test looks up
 * addresses in listed functions and expects the start and encoding that llvm-objdump printed. The
 * others make up the stack and registers of a stopped function from numbered marker words, unwind
 * to its caller, and tell from the markers which word each register was restored from. No fixture
 * function is called: the images are loaded, the callee's state is invented, and the stack is
 * plain memory in a MarkedStack. The last test goes through the frame cursor, where DWARF takes
 * over.
 */
#include "crashreporter/unwind/compact_unwind.h"
#include "crashreporter/image/image.h"
#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/thread/cpu_registers.h"
#include "crashreporter/unwind/frame_cursor.h"
#include "tests/crashreporter/support/loaded_macho.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace mach = klcrash::mach;

// What llvm-objdump --unwind-info lists: each function's start and encoding, and where the
// covered functions end (the index's sentinel).
struct UnwindListing {
    // Ordered by address, so the next key is where a function ends.
    std::map<uint64_t, uint32_t> encodings;
    uint64_t end = 0;
};

UnwindListing read_unwind_listing(const std::string& path) {
    std::ifstream in(path);
    // The index in brackets is printed for compressed pages and absent for regular ones, hence the
    // optional group; the start is group 1 and the encoding group 3.
    const std::regex second_level(
        R"(^\s+\[\d+\]: function offset=0x([0-9a-f]+), encoding(\[\d+\])?=0x([0-9a-f]+))");
    const std::regex first_level(R"(^\s+\[\d+\]: function offset=0x([0-9a-f]+), 2nd level page offset)");
    UnwindListing listing;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_search(line, match, second_level)) {
            listing.encodings[std::stoull(match[1], nullptr, 16)] =
                static_cast<uint32_t>(std::stoul(match[3], nullptr, 16));
        } else if (std::regex_search(line, match, first_level)) {
            // Each first-level line overwrites the value, so the last one, the sentinel, stays.
            listing.end = std::stoull(match[1], nullptr, 16);
        }
    }
    return listing;
}

// A fixture loaded the way the loader places it, read as an image.
class UnwindFixture {
public:
    explicit UnwindFixture(const std::string& base)
        : loaded_(base + ".dylib"), listing_(read_unwind_listing(base + ".unwind")) {
        // EXPECT rather than ASSERT, because a failing ASSERT returns from the function in a form
        // that a constructor does not allow.
        EXPECT_EQ(klcrash_async_image_init(&image_, klcrash_async_task_self(), base.c_str(),
                                           loaded_.header_address()),
                  KLCRASH_ESUCCESS);
        EXPECT_EQ(klcrash_async_macho_map_section(&image_.macho, "__TEXT", "__unwind_info", &section_),
                  KLCRASH_ESUCCESS);
    }
    ~UnwindFixture() {
        // The section was mapped out of the image, so it goes first.
        klcrash_async_mobject_free(&section_);
        klcrash_async_image_free(&image_);
    }

    const klcrash_async_mobject* section() const { return &section_; }
    int32_t cpu_type() const { return klcrash_async_image_cpu_type(&image_); }
    const UnwindListing& listing() const { return listing_; }
    uint64_t header_address() const { return loaded_.header_address(); }

private:
    LoadedMachO loaded_;
    UnwindListing listing_;
    klcrash_async_image image_{};
    klcrash_async_mobject section_{};
};

std::vector<std::string> fixture_bases() {
    std::vector<std::string> bases;
    for (const char* arch : {"x86_64", "arm64"}) {
        for (const char* variant : {"frame", "frameless"}) {
            bases.push_back(std::string(TAVLEN_UNWIND_FIXTURE_DIR) + "/unwind_shapes_" + arch + "_" +
                            variant);
        }
        for (const char* stem : {"symbols", "objc_methods"}) {
            bases.push_back(std::string(TAVLEN_MACHO_FIXTURE_DIR) + "/" + stem + "_" + arch);
        }
    }
    return bases;
}

TEST(CompactUnwindTest, LookupsMatchTheFixturesListing) {
    for (const std::string& base : fixture_bases()) {
        SCOPED_TRACE(base);
        UnwindFixture fixture(base);
        const UnwindListing& listing = fixture.listing();
        ASSERT_FALSE(listing.encodings.empty());
        klcrash_async_cfe_reader reader;
        ASSERT_EQ(klcrash_async_cfe_reader_init(&reader, fixture.section(), fixture.cpu_type()),
                  KLCRASH_ESUCCESS);
        for (auto it = listing.encodings.begin(); it != listing.encodings.end(); ++it) {
            const auto next = std::next(it);
            const uint64_t end = next == listing.encodings.end() ? listing.end : next->first;
            // First, second and last byte of the function. The last one, the next start minus 1,
            // catches a search that moves on to the next entry too early.
            for (uint64_t pc : {it->first, it->first + 1, end - 1}) {
                uint64_t function_base = 0;
                uint32_t encoding = 0;
                ASSERT_EQ(klcrash_async_cfe_reader_find_pc(&reader, pc, &function_base, &encoding),
                          KLCRASH_ESUCCESS)
                    << std::hex << pc;
                EXPECT_EQ(function_base, it->first) << std::hex << pc;
                EXPECT_EQ(encoding, it->second) << std::hex << pc;
            }
        }
        uint64_t function_base = 0;
        uint32_t encoding = 0;
        EXPECT_EQ(klcrash_async_cfe_reader_find_pc(&reader, listing.encodings.begin()->first - 1,
                                                   &function_base, &encoding),
                  KLCRASH_ENOTFOUND);
        EXPECT_EQ(klcrash_async_cfe_reader_find_pc(&reader, listing.end, &function_base, &encoding),
                  KLCRASH_ENOTFOUND);
        EXPECT_EQ(klcrash_async_cfe_reader_find_pc(&reader, listing.end + 0x1000, &function_base, &encoding),
                  KLCRASH_ENOTFOUND);
        klcrash_async_cfe_reader_free(&reader);
    }
}

// A stack of marker words: word i holds 0xA000 + i.
class MarkedStack {
public:
    // 600 words are enough for the largest frame here, whose caller's SP is at word 514. The
    // vector is not resized afterwards, so addresses taken from it stay valid.
    MarkedStack() : words_(600) {
        for (size_t i = 0; i < words_.size(); ++i) {
            words_[i] = 0xA000 + i;
        }
    }
    uint64_t address(size_t i) const { return reinterpret_cast<uint64_t>(&words_[i]); }
    static uint64_t marker(size_t i) { return 0xA000 + i; }

private:
    std::vector<uint64_t> words_;
};

// One stopped function and the caller it must unwind to. Positions are word indexes into a
// MarkedStack; a restored value of marker(i) means the register was read from word i.
struct ShapeCase {
    std::string fixture;
    std::string function;
    uint32_t sp_word;  // where the callee's SP points
    uint32_t fp_word;  // where its FP points
    // Expected caller: SP word, PC (marker word, or the LR value), and restored registers.
    uint32_t caller_sp_word;
    uint64_t caller_pc;
    std::map<std::string, uint64_t> restored;
};

// Outside the marker range, 0xA000 to 0xA257, so a PC taken from LR cannot be mistaken for one
// read from the stack.
constexpr uint64_t lr_value = 0x7777;

// The prologues behind each case are in the fixtures' disassembly: e.g. x86_64 frameless
// shape_saves_registers pushes rbp, r14, rbx; arm64 frame shape_saves_registers stores x22/x21,
// x20/x19, then fp/lr and points fp at that pair.
std::vector<ShapeCase> shape_cases() {
    using M = MarkedStack;
    // In the first case rbx, r14 and rbp fill words 0 to 2 from SP up, the return address is word
    // 3, and the caller's SP is 4. With a frame pointer the count starts there instead: word 8
    // holds the old one and 9 the return address, so the caller's SP is 10 and the other saved
    // registers lie below 8. The FP word 50 of the frameless cases is a decoy that would give
    // other markers. Frameless arm64 takes the PC from LR; a frame of 4112 bytes puts the caller's
    // SP at word 514.
    return {
        {"x86_64_frameless",
         "_shape_saves_registers",
         0,
         50,
         4,
         M::marker(3),
         {{"rbx", M::marker(0)}, {"r14", M::marker(1)}, {"rbp", M::marker(2)}}},
        {"x86_64_frameless", "_shape_big_frame", 0, 50, 498, M::marker(497), {}},
        {"x86_64_frame",
         "_shape_saves_registers",
         0,
         8,
         10,
         M::marker(9),
         {{"rbx", M::marker(5)}, {"r14", M::marker(6)}, {"r15", M::marker(7)}, {"rbp", M::marker(8)}}},
        {"arm64_frame",
         "_shape_saves_registers",
         0,
         8,
         10,
         M::marker(9),
         {{"x22", M::marker(4)},
          {"x21", M::marker(5)},
          {"x20", M::marker(6)},
          {"x19", M::marker(7)},
          {"fp", M::marker(8)}}},
        {"arm64_frameless",
         "_shape_big_frame",
         0,
         50,
         514,
         lr_value,
         {{"x28", M::marker(512)}, {"x27", M::marker(513)}}},
        {"arm64_frameless", "_shape_leaf", 0, 50, 0, lr_value, {}},
    };
}

// Register numbers differ between CPUs, so the tests name registers and search the state's own
// names. An unknown name is recorded as a failure and gives 0, which is also a valid number.
uint32_t reg_named(const klcrash_async_thread_state* state, const std::string& name) {
    for (uint32_t n = 0; n < klcrash_async_thread_state_reg_count(state); ++n) {
        if (name == klcrash_async_thread_state_reg_name(state, n)) {
            return n;
        }
    }
    ADD_FAILURE() << "no register " << name;
    return 0;
}

// Each fixture function's entry, applied through the compact-unwind frame reader to a stack laid
// out as its prologue leaves it, gives the caller's registers.
TEST(CompactUnwindTest, ApplyingEntriesGivesTheCallersState) {
    for (const ShapeCase& c : shape_cases()) {
        SCOPED_TRACE(c.fixture + " " + c.function);
        const std::string base = std::string(TAVLEN_UNWIND_FIXTURE_DIR) + "/unwind_shapes_" + c.fixture;
        LoadedMachO loaded(base + ".dylib");
        const MachOListing listing = read_macho_listing(base + ".nm", base + ".headers");
        uint64_t function = 0;
        for (const auto& [address, name] : listing.defined_symbols) {
            function = name == c.function ? address + loaded.slide() : function;
        }
        ASSERT_NE(function, 0u);
        klcrash_async_image_list images;
        klcrash_async_image_list_init(&images, klcrash_async_task_self());
        klcrash_async_image_list_append(&images, loaded.header_address(), base.c_str());

        const bool arm = c.fixture.rfind("arm64", 0) == 0;
        MarkedStack stack;
        klcrash_async_thread_state callee;
        klcrash_async_thread_state_init(&callee, arm ? mach::kCpuTypeArm64 : mach::kCpuTypeX86_64);
        // A compact entry describes the function as a whole, not single instructions, so an
        // address 4 bytes in serves although the stack is laid out as after the prologue.
        klcrash_async_thread_state_set_reg(&callee, KLCRASH_ASYNC_REG_PC, function + 4);
        klcrash_async_thread_state_set_reg(&callee, KLCRASH_ASYNC_REG_SP, stack.address(c.sp_word));
        klcrash_async_thread_state_set_reg(&callee, KLCRASH_ASYNC_REG_FP, stack.address(c.fp_word));
        // Two probes: x0 or rax may be changed by a call and must be unknown in the caller, while
        // x24 or r12 must keep its 24 because none of these functions saved it.
        klcrash_async_thread_state_set_reg(&callee, reg_named(&callee, arm ? "x0" : "rax"), 1);
        klcrash_async_thread_state_set_reg(&callee, reg_named(&callee, arm ? "x24" : "r12"), 24);
        if (arm) {
            // Set for the frame case too, where the PC must still come from the stack word above
            // the saved fp and not from here.
            klcrash_async_thread_state_set_reg(&callee, klcrash::async::arm64_reg::lr, lr_value);
        }
        klcrash_async_thread_state caller;
        ASSERT_EQ(klcrash_async_frame_read_compact_unwind(klcrash_async_task_self(), &images, nullptr,
                                                          &callee, nullptr, &caller),
                  KLCRASH_ASYNC_FRAME_ESUCCESS);
        EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_SP),
                  stack.address(c.caller_sp_word));
        EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_PC), c.caller_pc);
        for (const auto& [name, value] : c.restored) {
            EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, reg_named(&caller, name)), value) << name;
        }
        // Volatile registers are unknown in the caller; preserved ones it did not save stay.
        EXPECT_FALSE(klcrash_async_thread_state_has_reg(&caller, reg_named(&caller, arm ? "x0" : "rax")));
        EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, reg_named(&caller, arm ? "x24" : "r12")), 24u);
        klcrash_async_image_list_free(&images);
    }
}

// Without a frame pointer, arm64 shape_saves_registers is described only by its FDE (compact
// mode 3), so the cursor's compact-unwind reader declines and the DWARF reader walks
// "__eh_frame". This toolchain's Mach-O linker leaves each FDE's pc-relative start unrelocated,
// so the test writes it: the FDEs follow the functions in address order.
TEST(CompactUnwindTest, DwarfModeFunctionsUnwindThroughEhFrame) {
    const std::string base = std::string(TAVLEN_UNWIND_FIXTURE_DIR) + "/unwind_shapes_arm64_frameless";
    LoadedMachO loaded(base + ".dylib");
    const MachOListing listing = read_macho_listing(base + ".nm", base + ".headers");
    std::vector<std::pair<uint64_t, std::string>> functions;
    for (const auto& [address, name] : listing.defined_symbols) {
        functions.emplace_back(address, name);
    }
    // FDEs are matched to functions by position, so the functions have to be in address order.
    std::sort(functions.begin(), functions.end());
    uint64_t eh_frame = 0, eh_frame_size = 0;
    for (const auto& section : listing.sections) {
        if (section.name == "__eh_frame") {
            eh_frame = section.address;
            eh_frame_size = section.size;
        }
    }
    ASSERT_NE(eh_frame, 0u);
    size_t next_function = 0;
    for (uint64_t offset = eh_frame; offset < eh_frame + eh_frame_size;) {
        // The length leaves out its own 4 bytes, hence the step of 4 + length; a zero length ends
        // the section.
        const uint32_t length = loaded.peek<uint32_t>(offset);
        if (length == 0) {
            break;
        }
        // The second word is 0 in a CIE and the distance back to the CIE in an FDE; a CIE has no
        // start address to write.
        if (loaded.peek<uint32_t>(offset + 4) != 0) {
            ASSERT_LT(next_function, functions.size());
            const uint64_t field = offset + 8;
            // Written in halves: the 8-byte field is only 4-byte aligned.
            const uint64_t distance = functions[next_function++].first - field;
            // Both addresses are link-time ones, so the slide drops out. A function that lies
            // before the field gives a negative distance that wraps: 0x400 - 0x1008 is
            // 0xFFFFFFFFFFFFF3F8, and the upper half carries the sign.
            loaded.patch<uint32_t>(field, static_cast<uint32_t>(distance));
            loaded.patch<uint32_t>(field + 4, static_cast<uint32_t>(distance >> 32));
        }
        offset += 4 + length;
    }
    // There must be one FDE per function, or the pairing by position would have written wrong
    // starts.
    ASSERT_EQ(next_function, functions.size());

    klcrash_async_image_list images;
    klcrash_async_image_list_init(&images, klcrash_async_task_self());
    klcrash_async_image_list_append(&images, loaded.header_address(), base.c_str());
    uint64_t function = 0;
    for (const auto& [address, name] : functions) {
        function = name == "_shape_saves_registers" ? address + loaded.slide() : function;
    }
    MarkedStack stack;
    klcrash_async_thread_state callee;
    klcrash_async_thread_state_init(&callee, mach::kCpuTypeArm64);
    // Unlike a compact entry, DWARF rules change along the function. 16 bytes are four
    // instructions, past the three stores of the prologue, so the saves are in force.
    klcrash_async_thread_state_set_reg(&callee, KLCRASH_ASYNC_REG_PC, function + 16);
    // FP and LR are left unset, so their values in the caller can come from the stack alone.
    klcrash_async_thread_state_set_reg(&callee, KLCRASH_ASYNC_REG_SP, stack.address(0));
    klcrash_async_frame_cursor cursor;
    klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), &callee, &images, nullptr);
    // The first step yields the callee itself, the second its caller.
    ASSERT_EQ(klcrash_async_frame_cursor_next(&cursor), KLCRASH_ASYNC_FRAME_ESUCCESS);
    ASSERT_EQ(klcrash_async_frame_cursor_next(&cursor), KLCRASH_ASYNC_FRAME_ESUCCESS);
    const klcrash_async_thread_state& caller = cursor.current_frame;
    // The prologue stored x22/x21, x20/x19 and fp/lr from the bottom of a 48-byte frame up.
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_SP), stack.address(6));
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_PC), MarkedStack::marker(5));
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_FP), MarkedStack::marker(4));
    const std::pair<const char*, size_t> saved[] = {{"x19", 3}, {"x20", 2}, {"x21", 1}, {"x22", 0}};
    for (const auto& [name, word] : saved) {
        EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, reg_named(&caller, name)),
                  MarkedStack::marker(word))
            << name;
    }
    klcrash_async_frame_cursor_free(&cursor);
    klcrash_async_image_list_free(&images);
}

}  // namespace
