/*
 * Checks the parts that make up an exception event one at a time, without setting up an SDK: the
 * JSON of frames and images, the ignoring of types, the in-app rules, and the way from a return
 * address to the image it lies in. The address tests use the running program and the C library as
 * real images, so they depend on the executable's name, didedor_errors_tests. There an address
 * first becomes a frame with an image address, and that address, written as text, is then looked
 * up among the loaded images.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "DideDor/errors/exception_properties.h"
#include "DideDor/errors/in_app_rules.h"
#include "DideDor/errors/stack_walker.h"

namespace didedor {
namespace {

TEST(ExceptionProperties, FramesAndImagesCarryOnlyWhatIsSet) {
    DideDorStackFrame bare;
    bare.instructionAddress = 0x1a2b;
    // The whole object is compared, so a field that was not set must be absent and not null.
    // Addresses are padded to 16 lower-case digits, which turns 0x1a2b into 0x0000000000001a2b.
    EXPECT_EQ(bare.toDictionary(),
              (nlohmann::json{
                  {"instruction_addr", "0x0000000000001a2b"}, {"platform", "apple"}, {"in_app", false}}));

    DideDorStackFrame full;
    full.instructionAddress = 4096;
    full.module = "libsync.so";
    full.package = "/opt/app/libsync.so";
    // Zero is a value that was set, so image_addr must appear. A check for a non-zero address
    // would wrongly drop it.
    full.imageAddress = 0;
    full.inApp = true;
    full.function = "sync()";
    full.symbolAddress = 0xFFFFFFFFFFFFFFFFULL;
    EXPECT_EQ(full.toDictionary(), (nlohmann::json{{"instruction_addr", "0x0000000000001000"},
                                                   {"platform", "apple"},
                                                   {"in_app", true},
                                                   {"module", "libsync.so"},
                                                   {"package", "/opt/app/libsync.so"},
                                                   {"image_addr", "0x0000000000000000"},
                                                   {"function", "sync()"},
                                                   {"symbol_addr", "0xffffffffffffffff"}}));

    DideDorBinaryImageInfo image;
    image.name = "/opt/app/libsync.so";
    // Unlike a frame's image address, a zero here is left out: the dictionary below has no
    // image_vmaddr.
    image.vmAddress = 0;
    image.address = 0x7f0000001000;
    image.size = 8192;
    const nlohmann::json dictionary = image.toDictionary();
    EXPECT_EQ(dictionary, (nlohmann::json{{"type", "macho"},
                                          {"code_file", "/opt/app/libsync.so"},
                                          {"image_addr", "0x00007f0000001000"},
                                          {"image_size", 8192}}));
    // The comparison above cannot see this, because the JSON library treats signed and unsigned
    // numbers of equal value as equal.
    EXPECT_TRUE(dictionary.at("image_size").is_number_unsigned());

    image.uuid = "01234567-89AB-CDEF-0123-456789ABCDEF";
    image.vmAddress = 0x400000;
    image.arch = "x86_64";
    const nlohmann::json described = image.toDictionary();
    EXPECT_EQ(described.at("image_vmaddr"), "0x0000000000400000");
    EXPECT_EQ(described.at("debug_id"), "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(described.at("arch"), "x86_64");
}

// One matching entry anywhere in the list drops the event, the comparison is case-sensitive, and
// properties of another shape are let through without an error.
TEST(ExceptionProperties, IgnoredTypesMatchExactlyAndOnlyInAListOfEntries) {
    const std::vector<std::string> ignored = {"RCTFatalException"};
    const auto withEntries = [](nlohmann::json entries) {
        return nlohmann::json{{"$exception_list", entries}};
    };
    struct Case {
        nlohmann::json properties;
        std::vector<std::string> ignored;
        bool dropped;
    };
    // The last three rows hold an entry that is a bare string, a list that is an object, and no
    // list at all. None of them may count as a match, although two contain the ignored name.
    const Case cases[] = {
        {withEntries({{{"type", "RCTFatalException"}}}), ignored, true},
        {withEntries({{{"type", "rctfatalexception"}}}), ignored, false},
        {withEntries({{{"value", "RCTFatalException"}}}), ignored, false},
        {withEntries({{{"type", "std::runtime_error"}}, {{"type", "RCTFatalException"}}}), ignored, true},
        {withEntries({{{"type", "RCTFatalException"}}}), {}, false},
        {withEntries({"RCTFatalException"}), ignored, false},
        {nlohmann::json{{"$exception_list", {{"type", "RCTFatalException"}}}}, ignored, false},
        {nlohmann::json::object(), ignored, false},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(isExceptionTypeIgnored(item.properties, item.ignored), item.dropped)
            << item.properties.dump();
    }
}

TEST(InAppRules, IncludesWinThenExcludesThenSystemLibrariesThenTheDefault) {
    DideDorErrorTrackingConfig config;
    // The empty entry must match nothing. Taken as a prefix it would fit every module, and
    // libQt6Core.so.6 below would come out as in app.
    config.inAppIncludes = {"libQt6Tavlen", ""};
    config.inAppExcludes = {"libvendor"};
    struct Case {
        const char* module;
        std::optional<std::string> path;
        bool inAppByDefault;
        bool inApp;
    };
    // Each row is decided by the first rule that applies. The Tavlen library is in app in spite of
    // its system path, libc and Qt6Core are refused by name even under /opt, and libsync.so is
    // judged by its path until only the default is left.
    const Case cases[] = {
        {"libQt6TavlenWidgets.so", "/usr/lib/x86_64-linux-gnu/libQt6TavlenWidgets.so", true, true},
        {"libQt6Core.so.6", "/opt/qt/lib/libQt6Core.so.6", true, false},
        {"libvendor.so", "/opt/app/libvendor.so", true, false},
        {"libc.so.6", "/opt/other/libc.so.6", true, false},
        {"libstdc++.so.6", std::nullopt, true, false},
        {"libxcb.so.1", std::nullopt, true, false},
        {"libsync.so", "/usr/lib64/libsync.so", true, false},
        {"libsync.so", "/lib/libsync.so", true, false},
        {"libsync.so", "/opt/app/lib/libsync.so", true, true},
        {"libsync.so", "/opt/app/lib/libsync.so", false, false},
        {"tavlen-text", std::nullopt, true, true},
    };
    for (const Case& item : cases) {
        config.inAppByDefault = item.inAppByDefault;
        EXPECT_EQ(isInAppFrame(item.module, item.path, config), item.inApp)
            << item.module << " " << item.path.value_or("");
    }
    EXPECT_FALSE(isSystemImagePath(std::nullopt));
    // A system folder counts only at the start of the path, not somewhere within it.
    EXPECT_FALSE(isSystemImagePath("/opt/usr/lib/libsync.so"));
}

TEST(StackWalker, UnresolvableAddressesAreDroppedAndTheOrderKept) {
    Dl_info self{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&normalizeDebugId), &self), 0);
    const auto inProgram = reinterpret_cast<uintptr_t>(&normalizeDebugId);
    const auto inLibc = reinterpret_cast<uintptr_t>(&dladdr);
    // Address 8 lies in no loaded image, so three addresses give two frames, still in the order
    // they were passed.
    const std::vector<DideDorStackFrame> frames =
        stackFramesFromReturnAddresses({inProgram, 8, inLibc}, DideDorErrorTrackingConfig{}, std::nullopt);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].instructionAddress, inProgram);
    EXPECT_EQ(frames[0].module, "didedor_errors_tests");
    // The full address, unmasked, still lies inside its library.
    EXPECT_EQ(frames[1].instructionAddress, inLibc);
    // Makes sure that the address has bits above the lowest 36. Otherwise a masked address would
    // equal the full one and the check before would prove nothing.
    EXPECT_GT(inLibc, 0xFFFFFFFFFULL);
    EXPECT_TRUE(frames[1].module->starts_with("libc.so"));
    EXPECT_LE(*frames[1].imageAddress, inLibc);
    EXPECT_FALSE(frames[1].inApp);

    // With inLibc as the last argument only one of the two addresses yields a frame, where nullopt
    // lets both through.
    EXPECT_EQ(
        stackFramesFromReturnAddresses({inProgram, inLibc}, DideDorErrorTrackingConfig{}, inLibc).size(), 1U);
}

TEST(DebugImages, AddressTextsInAnySpellingNameOneImage) {
    // Takes the load address from a real frame, since the program may be loaded at a different
    // place on each run.
    const std::vector<DideDorStackFrame> frames = stackFramesFromReturnAddresses(
        {reinterpret_cast<uintptr_t>(&normalizeDebugId)}, DideDorErrorTrackingConfig{}, std::nullopt);
    ASSERT_EQ(frames.size(), 1U);
    const uint64_t base = *frames[0].imageAddress;
    char upper[32];
    std::snprintf(upper, sizeof upper, "0X%llX", static_cast<unsigned long long>(base));
    // The first two texts write the same number, one padded in lower case and one unpadded in
    // upper case, and must give one image. The others have no digits, wrong digits or a value too
    // large for 64 bits, and are skipped.
    const std::vector<DideDorBinaryImageInfo> images =
        loadedImages({addressText(base), upper, "0x", "0xZZ", "0x1ffffffffffffffff"});
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(images[0].address, base);
    EXPECT_TRUE(images[0].name.ends_with("/didedor_errors_tests"));
    EXPECT_TRUE(images[0].uuid.has_value());
    EXPECT_TRUE(debugImagesForFrames({}).empty());
    // Frames that are a string and not a list give no images and raise no error.
    EXPECT_TRUE(debugImages(nlohmann::json::array({{{"stacktrace", {{"frames", "none"}}}}})).empty());
}

TEST(DebugImages, DebugIdsAreNormalisedOnlyAtTheirLength) {
    // 32 digits are split into groups of 8, 4, 4, 4 and 12 and put in upper case.
    EXPECT_EQ(normalizeDebugId("0123456789abcdef0123456789abcdef"), "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(normalizeDebugId("01234567-89ab-cdef-0123-456789abcdef"),
              "01234567-89AB-CDEF-0123-456789ABCDEF");
    // A text of any other length comes back untouched, not even put in upper case.
    EXPECT_EQ(normalizeDebugId("abc-123"), "abc-123");
}

}  // namespace
}  // namespace didedor
