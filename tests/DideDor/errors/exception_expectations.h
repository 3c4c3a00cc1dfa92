// What every report of a failure inside the thrower library must show, however it was reported.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "elf_build_id.h"
#include "thrower_library.h"

namespace didedor {

inline std::string pathOfImageContaining(const void* address) {
    Dl_info info{};
    EXPECT_NE(dladdr(address, &info), 0);
    return info.dli_fname;
}

inline const nlohmann::json& framesOf(const nlohmann::json& properties, size_t entry) {
    return properties.at("$exception_list").at(entry).at("stacktrace").at("frames");
}

// What every report of a failure inside the thrower library must show: frames outermost
// first down to the reporting lambda, no SDK frame, the library's and the program's frames in
// app, the C library's not, and exactly the referenced images with their real debug ids.
inline void expectFramesAndImages(const nlohmann::json& properties, const std::string& programModule) {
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
    EXPECT_TRUE(inAppByModule.at(programModule));
    ASSERT_TRUE(inAppByModule.contains("libc.so.6"));
    EXPECT_FALSE(inAppByModule.at("libc.so.6"));
    // The innermost frame is the test's code that called the reporting lambda, not the SDK.
    EXPECT_EQ(frames.back().at("module"), programModule);

    std::set<std::string> listedImages;
    for (const nlohmann::json& image : properties.at("$debug_images")) {
        listedImages.insert(image.at("image_addr").get<std::string>());
        EXPECT_EQ(image.at("type"), "macho");
        const std::string path = image.at("code_file");
        if (path == library || path.ends_with("/" + programModule)) {
            EXPECT_EQ(image.at("debug_id"), debugIdOfFile(path)) << path;
        }
    }
    EXPECT_EQ(listedImages, referencedImages);
    EXPECT_TRUE(std::any_of(properties.at("$debug_images").begin(), properties.at("$debug_images").end(),
                            [&](const nlohmann::json& image) { return image.at("code_file") == library; }));
}

}  // namespace didedor
