/*
 * Checks the crash log text made from a report against exact expected strings. Reports start as
 * bytes, either encoded from a filled-in sample or put together by hand from protobuf messages,
 * then pass through the decoder to the formatter. The hand-made ones hold little beyond what a
 * test looks at, which lets it state whole lines with their column padding.
 */
#include "crashreporter/report/text_formatter.h"
#include "tests/crashreporter/report/report_bytes.h"
#include "tests/crashreporter/report/report_samples.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace klcrash::test {
namespace {

using namespace bytes;

// A file that cannot be opened fails the test but still yields an empty string, so the caller's
// comparison runs and fails as well. Binary mode keeps line ends as stored, since the comparison
// is byte for byte.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns null after recording the decoder's message. ASSERT_NE cannot be used here because it
// needs a void function, so callers have to assert on the result before they dereference it.
std::unique_ptr<KLCrashReport> decoded(const Bytes& file) {
    KLCrashError error;
    auto report = KLCrashReport::fromData(file, &error);
    EXPECT_NE(report, nullptr) << error.message;
    return report;
}

std::string formatted(const KLCrashReport& report) {
    return KLCrashReportTextFormatter::stringValueForCrashReport(report, KLCrashReportTextFormat::Standard);
}

TEST(TextFormatter, SampleReportMatchesTheExpectedCrashLog) {
    SampleReport sample;
    const auto report = decoded(encodedReport(sample));
    ASSERT_NE(report, nullptr);
    const std::string expected = readFile(CRASHREPORTER_TEST_DATA "/sample_report.txt");
    EXPECT_EQ(formatted(*report), expected);

    const KLCrashReportTextFormatter formatter(KLCrashReportTextFormat::Standard,
                                               KLCrashStringEncoding::UTF8);
    const std::vector<uint8_t> data = formatter.formatReport(*report, nullptr);
    EXPECT_EQ(std::string(data.begin(), data.end()), expected);
}

// A report whose only text of interest is what the test puts into it.
Bytes reportWith(int32_t operatingSystem, const Bytes& machine, const Bytes& threads, const Bytes& images) {
    const Bytes system = message(1, cat({i32(1, operatingSystem), text(2, "1.0"), i32(3, 1), i64(4, 0)}));
    return reportFile(cat({system, machine, applicationInfo(), threads, images, signal()}));
}

// The log gives the distance from start to pc in decimal: pc 0x1010 with a start of 0x1000 prints
// as "+ 16".
Bytes symbolFrame(uint64_t pc, const std::string& name, uint64_t start) {
    return message(2, cat({u64(3, pc), message(6, cat({text(1, name), u64(2, start)}))}));
}

TEST(TextFormatter, LeadingUnderscoreIsStrippedOnlyFromMachOSymbols) {
    const Bytes threads =
        message(3, cat({u32(1, 0), boolean(3, false), symbolFrame(0x1010, "_main", 0x1000)}));
    const std::pair<int32_t, std::string> cases[] = {
        {0, "main + 16"}, {1, "main + 16"}, {4, "main + 16"}, {5, "_main + 16"}, {3, "_main + 16"}};
    for (const auto& [operatingSystem, symbol] : cases) {
        const auto report = decoded(reportWith(operatingSystem, {}, threads, image(0x1000, 0x100)));
        ASSERT_NE(report, nullptr);
        const std::string line = KLCrashReportTextFormatter::formatStackFrame(
            report->threads()[0].stackFrames()[0], 0, *report, true);
        EXPECT_EQ(line, "0   x                                   0x0000000000001010 " + symbol + "\n")
            << operatingSystem;
    }
}

TEST(TextFormatter, BinaryImagesAreSortedDeduplicatedAndSizedToTheFormatWidth) {
    // The frame has no symbol, so its line falls back to image base plus offset: 0x2004 becomes
    // 0x2000 + 4.
    const Bytes threads = message(3, cat({u32(1, 0), boolean(3, true), message(2, u64(3, 0x2004))}));
    // Out of order, and with one base address twice. The expected section starts at 0x2000 and
    // keeps the first of the two, whose size 0x10 ends it at 0x200f; size 0x20 would have ended it
    // at 0x201f. The image of size 0 ends at its own start, 0x3000, not one below it.
    const Bytes images = cat({image(0x3000, 0), image(0x2000, 0x10), image(0x2000, 0x20)});
    // ARM-64 from the machine's processor, so 16-digit addresses and 18-wide ranges.
    const Bytes machine =
        message(8, cat({message(2, cat({i32(1, 1), u64(2, 0x100000C), u64(3, 0)})), u32(3, 1), u32(4, 1)}));
    const auto report = decoded(reportWith(0, machine, threads, images));
    ASSERT_NE(report, nullptr);
    const std::string text = formatted(*report);
    EXPECT_NE(text.find("Code Type:       ARM-64\n"), std::string::npos);
    EXPECT_NE(text.find("0   x                                   0x0000000000002004 0x2000 + 4\n"),
              std::string::npos);
    const std::string imagesSection = text.substr(text.find("Binary Images:\n"));
    EXPECT_EQ(imagesSection,
              "Binary Images:\n"
              "            0x2000 -             0x200f  x ???  <??"
              "?> /bin/x\n"
              "            0x3000 -             0x3000  x ???  <??"
              "?> /bin/x\n");
}

TEST(TextFormatter, ThirtyTwoBitArmShowsIpAndNarrowColumns) {
    Bytes registers;
    // Register r12 is printed as ip. Five registers fill one row of four and start a second.
    for (const char* name : {"r0", "r12", "sp", "lr", "pc"})
        registers = cat({registers, message(4, cat({text(1, name), u64(2, 0x10)}))});
    const Bytes threads =
        message(3, cat({u32(1, 0), boolean(3, true), registers, message(2, u64(3, 0x2004))}));
    const Bytes machine =
        message(8, cat({message(2, cat({i32(1, 1), u64(2, 12), u64(3, 9)})), u32(3, 1), u32(4, 1)}));
    const Bytes armImage = message(4, cat({u64(1, 0x2000), u64(2, 0x10), text(3, "/bin/x"),
                                           message(5, cat({i32(1, 1), u64(2, 12), u64(3, 9)}))}));
    const auto report = decoded(reportWith(1, machine, threads, armImage));
    ASSERT_NE(report, nullptr);
    const std::string text = formatted(*report);
    EXPECT_NE(text.find("Code Type:       ARM\n"), std::string::npos);
    EXPECT_NE(text.find("0   x                                   0x00002004 0x2000 + 4\n"),
              std::string::npos);
    // Searched for as one string, so the image list has to follow the registers directly.
    // Addresses take eight digits and range ends ten columns, against 16 and 18 in the 64-bit
    // test.
    EXPECT_NE(text.find("Thread 0 crashed with ARM Thread State:\n"
                        "    r0: 0x00000010     ip: 0x00000010     sp: 0x00000010     lr: 0x00000010 \n"
                        "    pc: 0x00000010 \n"
                        "Binary Images:\n"
                        "    0x2000 -     0x200f  x armv7  <??"
                        "?> /bin/x\n"),
              std::string::npos)
        << text;
}

TEST(TextFormatter, FramesInNoImageAreLoggedInOneLineForTheWholeReport) {
    // Two threads of 400 frames each, none of them in the report's one image.
    Bytes frames;
    for (uint64_t pc = 0x90000; pc < 0x90000 + 400; ++pc)
        frames = cat({frames, message(2, u64(3, pc))});
    const Bytes threads = cat({message(3, cat({u32(1, 0), boolean(3, true), frames})),
                               message(3, cat({u32(1, 1), boolean(3, false), frames}))});
    const auto report = decoded(reportWith(1, {}, threads, image(0x1000, 0x100)));
    ASSERT_NE(report, nullptr);
    ::testing::internal::CaptureStderr();
    const std::string text = formatted(*report);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("399 ???                                 0x000000000009018f 0x0 + 0\n"),
              std::string::npos);
    // Both threads use the same 400 addresses, yet the count is of frames, not of distinct
    // addresses: 2 * 400 less the one named leaves 799.
    EXPECT_EQ(logged, "[KLCrashReporter] Cannot find image for 0x90000 and 799 other frames\n");
}

TEST(TextFormatter, AsciiEncodingReplacesOtherCharacters) {
    SampleReport sample;
    sample.processName = "t\xc3\xa4vlen";
    // The field still describes the old text, so its pointer and length have to be taken anew once
    // the string is assigned.
    sample.fixed.process_name = textOf(sample.processName);
    const auto report = decoded(encodedReport(sample));
    ASSERT_NE(report, nullptr);
    const KLCrashReportTextFormatter formatter(KLCrashReportTextFormat::Standard,
                                               KLCrashStringEncoding::ASCII);
    const std::vector<uint8_t> data = formatter.formatReport(*report, nullptr);
    // The UTF-8 bytes c3 a4 are one character and give one question mark, not two.
    EXPECT_NE(std::string(data.begin(), data.end()).find("Process:         t?vlen [4242]\n"),
              std::string::npos);
}

}  // namespace
}  // namespace klcrash::test
