/*
 * Checks how a caught C++ exception or an error code becomes the list stored under
 * $exception_list. Two tests have a shared library throw and call back from its catch block, so
 * the list is built with that library's frames still on the stack. That callback goes through
 * capture to reportedProperties, which passes its own return address as the point where the kept
 * frames begin. The last test builds lists directly and looks at type, value and mechanism.
 */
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
#include "exception_expectations.h"
#include "thrower_library.h"

namespace didedor {
namespace {

// Stands in for the SDK's entry point: the frames from its caller down are kept. A function of its
// own, since a lambda the optimiser folds into its caller has that caller's return address.
__attribute__((noinline)) nlohmann::json reportedProperties(const std::exception_ptr& exception) {
    const auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    nlohmann::json properties = {{"$exception_level", "error"}};
    attachExceptionList(buildExceptionList(exception, true, "generic", DideDorErrorTrackingConfig{}, caller),
                        properties);
    return properties;
}

// Runs one failing library function and returns what its callback built. The callback runs before
// fail returns, so its references to locals stay valid. Without a callback the result would be
// null JSON, and the at() calls in the tests would throw.
nlohmann::json capture(void (*fail)(const std::function<void(const std::exception_ptr&)>&)) {
    nlohmann::json properties;
    // The assignment after the call keeps the call a call: as a jump, its return address would
    // be the thrower's.
    fail([&](const std::exception_ptr& exception) { properties = reportedProperties(exception); });
    return properties;
}

TEST(HandledErrors, NestedChainFromASharedLibraryBecomesOneEntryPerLinkOutermostFirst) {
    const nlohmann::json properties = capture(&thrower::failWithNestedChain);
    const nlohmann::json& list = properties.at("$exception_list");
    // Ends the test on a wrong size, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(list.size(), 3U);
    EXPECT_EQ(list[0].at("type"), "std::runtime_error");
    EXPECT_EQ(list[0].at("value"), "sync failed");
    EXPECT_EQ(list[1].at("type"), "std::logic_error");
    EXPECT_EQ(list[1].at("value"), "settings could not be loaded");
    EXPECT_EQ(list[2].at("type"), "std::system_error");
    // what() adds the category's own message for ENOENT to the given text, so the expected value
    // is computed rather than spelled out.
    EXPECT_EQ(list[2].at("value"),
              std::system_error(ENOENT, std::generic_category(), "open settings.json").what());
    for (const nlohmann::json& entry : list) {
        EXPECT_EQ(entry.at("mechanism"),
                  (nlohmann::json{{"type", "generic"}, {"handled", true}, {"synthetic", true}}));
        // The callback runs synchronously, so the reporting thread is the one running this test.
        EXPECT_EQ(entry.at("thread_id"), static_cast<int64_t>(gettid()));
        EXPECT_EQ(entry.at("stacktrace").at("type"), "raw");
        EXPECT_FALSE(entry.contains("module"));
    }
    EXPECT_EQ(framesOf(properties, 1), framesOf(properties, 0));
    expectFramesAndImages(properties, "didedor_errors_tests");
}

TEST(HandledErrors, SystemErrorFromASharedLibraryKeepsItsTypeAndMessage) {
    const nlohmann::json properties = capture(&thrower::failWithSystemError);
    const nlohmann::json& list = properties.at("$exception_list");
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].at("type"), "std::system_error");
    EXPECT_EQ(list[0].at("value"), std::system_error(EACCES, std::system_category(), "write cache").what());
    expectFramesAndImages(properties, "didedor_errors_tests");
}

// An address on no stack: every frame is kept.
constexpr uint64_t kNoCaller = 0;

TEST(HandledErrors, ErrorCodesAndOddExceptionsAreDescribedWithoutThrowing) {
    const DideDorErrorTrackingConfig config;
    const nlohmann::json codeEntry = buildExceptionList(std::make_error_code(std::errc::permission_denied),
                                                        false, "generic", config, kNoCaller)
                                         .at(0);
    EXPECT_EQ(codeEntry.at("type"), "generic");
    // EACCES is 13 on Linux, so the value there ends in "(Code: 13)".
    EXPECT_EQ(codeEntry.at("value"),
              std::generic_category().message(EACCES) + " (Code: " + std::to_string(EACCES) + ")");
    EXPECT_EQ(codeEntry.at("mechanism").at("handled"), false);

    const nlohmann::json intEntry =
        buildExceptionList(std::make_exception_ptr(42), true, "generic", config, kNoCaller).at(0);
    EXPECT_EQ(intEntry.at("type"), "int");
    // An int has no what(), so the key is left out rather than set to an empty text.
    EXPECT_FALSE(intEntry.contains("value"));

    const nlohmann::json badText = buildExceptionList(std::make_exception_ptr(std::runtime_error("caf\xE9")),
                                                      true, "generic", config, kNoCaller)
                                       .at(0);
    // E9 opens a three-byte sequence that never continues, so that one byte becomes U+FFFD,
    // written EF BF BD.
    EXPECT_EQ(badText.at("value"), "caf\xEF\xBF\xBD");
    // dump() throws on invalid UTF-8 by default, so this fails if a bad byte gets through.
    EXPECT_NO_THROW((void)badText.dump());

    EXPECT_TRUE(buildExceptionList(std::exception_ptr(), true, "generic", config, kNoCaller).empty());
    nlohmann::json untouched = {{"$exception_level", "error"}};
    // An empty list must add no $exception_list key, not even an empty array.
    attachExceptionList(nlohmann::json::array(), untouched);
    EXPECT_EQ(untouched, (nlohmann::json{{"$exception_level", "error"}}));
}

}  // namespace
}  // namespace didedor
