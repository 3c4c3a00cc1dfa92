/*
 * Checks the helpers that turn raw bytes and names into report text: UTF-8 repair, type name
 * demangling and debug ids made from build ids. Each is called with fixed input and compared with
 * an exact result.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "DideDor/errors/report_text.h"
#include "crashreporter/image/image_identity.h"

namespace didedor {
namespace {

TEST(ReportText, InvalidUtf8IsRepairedAndValidTextKept) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string repaired;
    };
    // Each rejected byte gets its own replacement: the cut character E2 82 yields two, not one for
    // the sequence.
    const Case cases[] = {
        {"plain", "plain"},
        {"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
        {"caf\xE9", "caf" + replacement},
        {"\xC0\xAF", replacement + replacement},                    // overlong "/"
        {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
        {"cut \xE2\x82", "cut " + replacement + replacement},
        {"\xF5\x80\x80\x80", replacement + replacement + replacement + replacement},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(repairedUtf8(item.input), item.repaired) << item.input;
    }
}

TEST(ReportText, TypeNamesAreDemangled) {
    EXPECT_EQ(demangledName(typeid(std::vector<int>).name()), "std::vector<int, std::allocator<int> >");
    // Input that is no mangled name comes back unchanged.
    EXPECT_EQ(demangledName("not_mangled"), "not_mangled");
}

TEST(ImageIdentity, BuildIdsBecomeGuidOrderedDebugIds) {
    const uint8_t buildId[20] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14};
    // The first three groups are byte-swapped, so 01 02 03 04 reads 04030201 and 05 06 reads 0605.
    // The next eight bytes keep their order, and those after the sixteenth are dropped.
    EXPECT_EQ(klcrash_debug_id_from_build_id(buildId, 20), "04030201-0605-0807-090A-0B0C0D0E0F10");
    // A short id is filled up with zero bytes to sixteen, but an empty one gives an empty text.
    EXPECT_EQ(klcrash_debug_id_from_build_id(buildId, 4), "04030201-0000-0000-0000-000000000000");
    EXPECT_EQ(klcrash_debug_id_from_build_id(buildId, 0), "");
}

}  // namespace
}  // namespace didedor
