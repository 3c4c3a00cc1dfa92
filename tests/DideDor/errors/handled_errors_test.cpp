#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "DideDor/errors/handled_errors.h"
#include "elf_build_id.h"
#include "thrower_library.h"

namespace didedor {
namespace {

std::string pathOfImageContaining(const void* address) {
    Dl_info info{};
    EXPECT_NE(dladdr(address, &info), 0);
    return info.dli_fname;
}

nlohmann::json capture(void (*fail)(const std::function<void(const std::exception_ptr&)>&)) {
    nlohmann::json properties = {{"$exception_level", "error"}};
    fail([&](const std::exception_ptr& exception) {
        attachExceptionList(buildExceptionList(exception, true, "generic", DideDorErrorTrackingConfig{}),
                            properties);
    });
    return properties;
}

const nlohmann::json& framesOf(const nlohmann::json& properties, size_t entry) {
    return properties.at("$exception_list").at(entry).at("stacktrace").at("frames");
}

// What every report of a failure inside the thrower library must show: frames outermost
// first down to the reporting lambda, no SDK frame, the library's and the program's frames in
// app, the C library's not, and exactly the referenced images with their real debug ids.
void expectFramesAndImages(const nlohmann::json& properties) {
    const std::string library =
        pathOfImageContaining(reinterpret_cast<const void*>(&thrower::failWithNestedChain));
    const nlohmann::json& frames = framesOf(properties, 0);
    ASSERT_FALSE(frames.empty());

    std::set<std::string> referencedImages;
    std::map<std::string, bool> inAppByModule;
    for (const nlohmann::json& frame : frames) {
        EXPECT_EQ(frame.at("platform"), "apple");
        if (frame.contains("image_addr")) {
            referencedImages.insert(frame.at("image_addr").get<std::string>());
            inAppByModule[frame.at("module").get<std::string>()] = frame.at("in_app").get<bool>();
        }
        EXPECT_FALSE(frame.value("function", "").starts_with("didedor::")) << frame.dump();
    }
    const std::string libraryModule = library.substr(library.rfind('/') + 1);
    EXPECT_TRUE(inAppByModule.at(libraryModule));
    EXPECT_TRUE(inAppByModule.at("didedor_errors_tests"));
    ASSERT_TRUE(inAppByModule.contains("libc.so.6"));
    EXPECT_FALSE(inAppByModule.at("libc.so.6"));
    // The innermost frame is the test's own reporting lambda, not the SDK.
    EXPECT_EQ(frames.back().at("module"), "didedor_errors_tests");

    std::set<std::string> listedImages;
    for (const nlohmann::json& image : properties.at("$debug_images")) {
        listedImages.insert(image.at("image_addr").get<std::string>());
        EXPECT_EQ(image.at("type"), "macho");
        const std::string path = image.at("code_file");
        if (path == library || path.ends_with("/didedor_errors_tests")) {
            EXPECT_EQ(image.at("debug_id"), debugIdOfFile(path)) << path;
        }
    }
    EXPECT_EQ(listedImages, referencedImages);
    EXPECT_TRUE(std::any_of(properties.at("$debug_images").begin(), properties.at("$debug_images").end(),
                            [&](const nlohmann::json& image) { return image.at("code_file") == library; }));
}

TEST(HandledErrors, NestedChainFromASharedLibraryBecomesOneEntryPerLinkOutermostFirst) {
    const nlohmann::json properties = capture(&thrower::failWithNestedChain);
    const nlohmann::json& list = properties.at("$exception_list");
    ASSERT_EQ(list.size(), 3U);
    EXPECT_EQ(list[0].at("type"), "std::runtime_error");
    EXPECT_EQ(list[0].at("value"), "sync failed");
    EXPECT_EQ(list[1].at("type"), "std::logic_error");
    EXPECT_EQ(list[1].at("value"), "settings could not be loaded");
    EXPECT_EQ(list[2].at("type"), "std::system_error");
    EXPECT_EQ(list[2].at("value"),
              std::system_error(ENOENT, std::generic_category(), "open settings.json").what());
    for (const nlohmann::json& entry : list) {
        EXPECT_EQ(entry.at("mechanism"),
                  (nlohmann::json{{"type", "generic"}, {"handled", true}, {"synthetic", true}}));
        EXPECT_EQ(entry.at("thread_id"), static_cast<int64_t>(gettid()));
        EXPECT_EQ(entry.at("stacktrace").at("type"), "raw");
        EXPECT_FALSE(entry.contains("module"));
    }
    EXPECT_EQ(framesOf(properties, 1), framesOf(properties, 0));
    expectFramesAndImages(properties);
}

TEST(HandledErrors, SystemErrorFromASharedLibraryKeepsItsTypeAndMessage) {
    const nlohmann::json properties = capture(&thrower::failWithSystemError);
    const nlohmann::json& list = properties.at("$exception_list");
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].at("type"), "std::system_error");
    EXPECT_EQ(list[0].at("value"), std::system_error(EACCES, std::system_category(), "write cache").what());
    expectFramesAndImages(properties);
}

TEST(HandledErrors, ErrorCodesAndOddExceptionsAreDescribedWithoutThrowing) {
    const DideDorErrorTrackingConfig config;
    const nlohmann::json codeEntry =
        buildExceptionList(std::make_error_code(std::errc::permission_denied), false, "generic", config)
            .at(0);
    EXPECT_EQ(codeEntry.at("type"), "generic");
    EXPECT_EQ(codeEntry.at("value"),
              std::generic_category().message(EACCES) + " (Code: " + std::to_string(EACCES) + ")");
    EXPECT_EQ(codeEntry.at("mechanism").at("handled"), false);

    const nlohmann::json intEntry =
        buildExceptionList(std::make_exception_ptr(42), true, "generic", config).at(0);
    EXPECT_EQ(intEntry.at("type"), "int");
    EXPECT_FALSE(intEntry.contains("value"));

    const nlohmann::json badText =
        buildExceptionList(std::make_exception_ptr(std::runtime_error("caf\xE9")), true, "generic", config)
            .at(0);
    EXPECT_EQ(badText.at("value"), "caf\xEF\xBF\xBD");
    EXPECT_NO_THROW((void)badText.dump());

    EXPECT_TRUE(buildExceptionList(std::exception_ptr(), true, "generic", config).empty());
    nlohmann::json untouched = {{"$exception_level", "error"}};
    attachExceptionList(nlohmann::json::array(), untouched);
    EXPECT_EQ(untouched, (nlohmann::json{{"$exception_level", "error"}}));
}

}  // namespace
}  // namespace didedor
