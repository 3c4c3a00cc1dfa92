/*
 * Pins down small helpers by feeding them edge cases and comparing exact results: number parsing,
 * log excerpts, file operations, the debug switch, versions and time zone lookup. Pure functions
 * are mostly checked through tables of input and expected output. Tests that touch files work
 * below a temporary home. The debug switch outlives a test, so each test that turns it on turns it
 * off again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/system_info.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;

TEST(Utilities, IntegerOrStringKeepsEverythingButWholeDecimalIntegers) {
    struct Case {
        const char* text;
        std::variant<int64_t, std::string> expected;
    };
    // The variant's alternative counts in the comparison, so the text "42" would not equal the
    // number 42. One above INT64_MAX stays text instead of wrapping, and a single space on either
    // side is enough to keep " 3" as it was.
    const Case cases[] = {
        {"42", int64_t{42}},
        {"-17", int64_t{-17}},
        {"+8", int64_t{8}},
        {"9223372036854775807", int64_t{INT64_MAX}},
        {"-9223372036854775808", int64_t{INT64_MIN}},
        {"9223372036854775808", std::string("9223372036854775808")},
        {"1.5", std::string("1.5")},
        {" 3", std::string(" 3")},
        {"3 ", std::string("3 ")},
        {"-", std::string("-")},
        {"+-1", std::string("+-1")},
        {"", std::string("")},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(integerOrString(testCase.text), testCase.expected) << '"' << testCase.text << '"';
    }
}

// What a debug line quotes from outside stays one line of valid text, and is cut between
// characters.
TEST(Utilities, AnExcerptForTheLogWritesOutWhatIsNotTextAndCutsBetweenCharacters) {
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string excerpt;
    };
    // The limit counts bytes of the input, not of the excerpt: "ab\xff\xfez" cut at 3 keeps three
    // input bytes, though the third is written out as four characters. Cutting "ab\xc3\xa9z" at 3
    // would split the two-byte character, so the cut moves back to 2 and 3 bytes are left over.
    const Case cases[] = {
        {"user-1", 64, "user-1"},
        {"caf\xc3\xa9", 64, "caf\xc3\xa9"},
        {"user\xff\xfe", 64, "user\\xFF\\xFE"},
        {"ov\xc0\xaf"
         "er",
         64, "ov\\xC0\\xAFer"},
        {"two\nlines\x7f", 64, "two\\x0Alines\\x7F"},
        {"abcdef", 4, "abcd… (2 more bytes)"},
        {"ab\xc3\xa9z", 3, "ab… (3 more bytes)"},
        {"ab\xc3\xa9z", 4, "ab\xc3\xa9… (1 more bytes)"},
        {"ab\xff\xfez", 3, "ab\\xFF… (2 more bytes)"},
    };
    for (const Case& testCase : cases) {
        const std::string excerpt = excerptForLog(testCase.text, testCase.maxBytes);
        EXPECT_EQ(excerpt, testCase.excerpt) << testCase.text;
        EXPECT_TRUE(isValidUtf8(excerpt)) << excerpt;
    }
}

TEST(Utilities, FileHelpersLeaveExistingThingsAndIgnoreMissingOnes) {
    testing::TempDataHome home;
    const fs::path folder = home.path() / "a" / "b";
    createDirectoryIfNeeded(folder);
    std::ofstream(folder / "kept") << "x";
    // The second call meets a folder that already holds a file, and must neither fail nor empty
    // it.
    createDirectoryIfNeeded(folder);
    EXPECT_TRUE(fs::exists(folder / "kept"));

    ::testing::internal::CaptureStderr();
    // Logging has to be on here, or a complaint about the missing path would be swallowed and the
    // empty capture would prove nothing.
    setDebugLogEnabled(true);
    deleteSafely(home.path() / "missing");
    setDebugLogEnabled(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // The folder still contains b/kept, so this passes only if the deletion is recursive.
    deleteSafely(home.path() / "a");
    EXPECT_FALSE(fs::exists(home.path() / "a"));
}

TEST(Utilities, AppVersionComesFromTheHostsRecord) {
    testing::TempDataHome home;
    EXPECT_EQ(getAppVersion(), "2.1.0");
    setAppInfo({});
    EXPECT_EQ(getAppVersion(), std::nullopt);
}

TEST(DebugLog, LinesCarryThePrefixAndAppearOnlyWhileSwitchedOn) {
    ::testing::internal::CaptureStderr();
    debugLog("hidden");
    setDebugLogEnabled(true);
    debugLog("shown");
    setDebugLogEnabled(false);
    debugLog("hidden again");
    // Comparing the whole capture also shows that the first message was dropped, not stored until
    // the switch went on.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[DideDor] shown\n");
}

TEST(SystemInfo, VersionsAreReducedToThreeNumbers) {
    // Missing parts become zero, leading zeros go ("22.04" gives 22.4.0), and a suffix or a fourth
    // number is cut off.
    const std::pair<const char*, const char*> cases[] = {
        {"12", "12.0.0"},     {"22.04", "22.4.0"}, {"6.18.44-fc-v1607", "6.18.44"},
        {"1.2.3.4", "1.2.3"}, {"", "0.0.0"},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(threePartVersion(version), expected) << version;
    }
    const std::string running = getOSVersionString();
    // The running system's version is unknown here, so the test asks only that reducing it again
    // changes nothing.
    EXPECT_EQ(threePartVersion(running), running);
}

TEST(SystemInfo, TimeZoneComesFromTzThenTheFileThenTheLink) {
    testing::TempDataHome home;
    const fs::path timezoneFile = home.path() / "timezone";
    const fs::path link = home.path() / "localtime";
    // Sources are added from weakest to strongest while the earlier ones stay in place, so each
    // expectation shows the new one winning. The file's newline and the colon before Asia/Tokyo
    // must not end up in the name.
    fs::create_symlink("/usr/share/zoneinfo/America/Sao_Paulo", link);
    EXPECT_EQ(timeZoneNameFrom(nullptr, timezoneFile, link), "America/Sao_Paulo");
    std::ofstream(timezoneFile) << "Europe/Oslo\n";
    EXPECT_EQ(timeZoneNameFrom(nullptr, timezoneFile, link), "Europe/Oslo");
    EXPECT_EQ(timeZoneNameFrom(":Asia/Tokyo", timezoneFile, link), "Asia/Tokyo");
    EXPECT_EQ(timeZoneNameFrom("", home.path() / "none", home.path() / "none"), "UTC");
}

}  // namespace
}  // namespace didedor
