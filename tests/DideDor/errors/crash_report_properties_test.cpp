/*
 * Checks how a crash report is turned into the exception properties of an event, and the text
 * helpers that name signals, Mach exceptions, failure messages and debug ids. The first test takes
 * a real report of the running process, made while a library's frames are on the stack, and
 * compares the result with what the loader and the library file say. The others feed fixed values
 * to the helpers, or a report built in memory to the whole conversion. No test needs a process to
 * crash.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>

#include "DideDor/errors/crash_report_properties.h"
#include "crashreporter/reporter/crash_reporter.h"
#include "elf_build_id.h"
#include "thrower_library.h"

namespace didedor {
namespace {

// A live report written while the thrower library's frames are on the stack, read back.
std::unique_ptr<KLCrashReport> reportFromInsideTheLibrary() {
    KLCrashReporter reporter(
        "com.tavlen.text", "1", std::nullopt,
        KLCrashReporterConfig(KLCrashReporterConfig::SignalHandlerTypeBSD, 1, false, "/nonexistent"));
    // Declared outside the callback so that the bytes outlive it; they stay empty if the callback
    // is never run or the report fails.
    std::optional<KLCrashReporter::Bytes> bytes;
    KLCrashError error;
    // The report has to be made inside the callback: once failWithSystemError returns, the
    // library's frames are gone from the stack and the test would find no frame of that module.
    thrower::failWithSystemError(
        [&](const std::exception_ptr&) { bytes = reporter.generateLiveReport(&error); });
    EXPECT_TRUE(bytes.has_value()) << error.message;
    // Null when there are no bytes or they cannot be read back, so callers must check before using
    // the report.
    return bytes ? KLCrashReport::fromData(*bytes, &error) : nullptr;
}

TEST(CrashReportProperties, ALiveReportBecomesAFatalSignalEntryWithItsImages) {
    const std::unique_ptr<KLCrashReport> report = reportFromInsideTheLibrary();
    ASSERT_NE(report, nullptr);
    const nlohmann::json properties = crashReportExceptionProperties(*report, DideDorErrorTrackingConfig{});
    EXPECT_EQ(properties.at("$exception_level"), "fatal");
    const nlohmann::json& entry = properties.at("$exception_list").at(0);
    EXPECT_EQ(entry.at("type"), "SIGTRAP");
    EXPECT_EQ(entry.at("mechanism").at("type"), "signal");
    EXPECT_EQ(entry.at("mechanism").at("handled"), false);
    EXPECT_EQ(entry.at("mechanism").at("meta").at("signal").at("name"), "SIGTRAP");
    EXPECT_EQ(entry.at("thread_id"), report->threads().at(0).threadNumber());

    // The loader is asked which file holds the function, which gives the path the image list
    // should show. Frames carry just the part after the last slash; for a path without one, npos +
    // 1 wraps to 0 and the whole name is kept.
    Dl_info library{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&thrower::failWithSystemError), &library), 0);
    const std::string libraryPath = library.dli_fname;
    const std::string libraryModule = libraryPath.substr(libraryPath.rfind('/') + 1);
    const nlohmann::json& frames = entry.at("stacktrace").at("frames");
    // The report lists the crashed frame first; the event lists it last.
    EXPECT_EQ(frames.back().at("instruction_addr"),
              addressText(report->threads().at(0).stackFrames().front().instructionPointer()));
    // Gathers the images that frames point to, for comparison with the listed ones below. It is a
    // set because several frames can lie in one image.
    std::set<std::string> referenced;
    bool sawLibrary = false;
    bool sawLibc = false;
    for (const nlohmann::json& frame : frames) {
        // A frame that falls in no known image has no module to judge by, so it must not count as
        // the application's.
        if (!frame.contains("image_addr")) {
            EXPECT_FALSE(frame.at("in_app"));
            continue;
        }
        referenced.insert(frame.at("image_addr").get<std::string>());
        if (frame.at("module") == libraryModule) {
            sawLibrary = true;
            EXPECT_TRUE(frame.at("in_app"));
        }
        // The C library calls main, so its frames are expected at the outer end of this stack.
        if (frame.at("module") == "libc.so.6") {
            sawLibc = true;
            EXPECT_FALSE(frame.at("in_app"));
        }
    }
    EXPECT_TRUE(sawLibrary);
    EXPECT_TRUE(sawLibc);

    std::set<std::string> listed;
    bool listedLibrary = false;
    for (const nlohmann::json& image : properties.at("$debug_images")) {
        listed.insert(image.at("image_addr").get<std::string>());
        // Images are identified by full path here, unlike frames, which go by file name.
        if (image.at("code_file") == libraryPath) {
            listedLibrary = true;
            EXPECT_EQ(image.at("debug_id"), debugIdOfFile(libraryPath));
            EXPECT_EQ(image.at("arch"), "x86_64");
        }
    }
    // Equality checks both directions: each image a frame refers to is listed, and no image is
    // listed that no frame needs.
    EXPECT_EQ(listed, referenced);
    EXPECT_TRUE(listedLibrary);
}

TEST(CrashReportProperties, MachExceptionsAreNamedWithTheirCodes) {
    struct Case {
        uint64_t type;
        std::vector<uint64_t> codes;
        std::string description;
    };
    // A code's name depends on the exception type. Code 0x105 is 261 and has a name under type 1,
    // whereas 7 under type 5 has none and stays a bare number. The second code is written as 16
    // hexadecimal digits, so 16 ends in 10. Without codes the name stands alone, and an unknown
    // type keeps its number.
    const Case cases[] = {
        {1, {1, 16}, "EXC_BAD_ACCESS, Code KERN_INVALID_ADDRESS (1), Subcode 0x0000000000000010"},
        {1, {0x105}, "EXC_BAD_ACCESS, Code EXC_ARM_PAC_FAIL (261)"},
        {5, {7}, "EXC_SOFTWARE, Code 7"},
        {3, {2}, "EXC_ARITHMETIC, Code EXC_ARM_FP_DZ (2)"},
        {99, {}, "EXC_UNKNOWN_99"},
        {13, {}, "EXC_CORPSE_NOTIFY"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(machExceptionDescription(item.type, item.codes), item.description);
    }
}

TEST(CrashReportProperties, SignalsAndRuntimeFailureMessagesAreDescribed) {
    EXPECT_EQ(signalDescription(KLCrashReportSignalInfo("SIGSEGV", "SEGV_MAPERR", 16, std::nullopt)),
              "SIGSEGV (code SEGV_MAPERR) at address 0x0000000000000010");
    // Without a code there is no description at all, even though the address is known.
    EXPECT_FALSE(signalDescription(KLCrashReportSignalInfo("SIGSEGV", "", 16, std::nullopt)).has_value());

    // The type is the text before the message's colon, after any leading file and line. Letter
    // case is ignored in matching but kept in the result. A C assertion also starts with a file
    // and line, yet names no such failure.
    EXPECT_EQ(swiftFailureType("Fatal error: Index out of range: file Sync.swift, line 42"), "Fatal error");
    EXPECT_EQ(swiftFailureType("Sync.swift:42: fatal ERROR: Index out of range"), "fatal ERROR");
    EXPECT_FALSE(
        swiftFailureType("tavlen-text: sync.cpp:12: void sync(): Assertion `ok' failed.").has_value());

    // The first three groups are byte-swapped: 01020304 becomes 04030201, 0506 becomes 0605 and
    // 0708 becomes 0807. The next eight bytes keep their order, and those past the sixteenth,
    // 11121314, are dropped.
    EXPECT_EQ(debugIdOfImageUuid("0102030405060708090a0b0c0d0e0f1011121314"),
              "04030201-0605-0807-090A-0B0C0D0E0F10");
    EXPECT_EQ(debugIdOfImageUuid("not hex"), "not hex");
}

// A crash report's message can be as long as the report: one that hostile or damaged bytes
// made long is described like a short one, and reading it takes no stack for each character.
TEST(CrashReportProperties, AMessageAsLongAsAReportIsDescribedWithoutRunningOutOfStack) {
    // One mebibyte of text, enough to exhaust a usual stack if matching recursed once per
    // character.
    const std::string detail(size_t{1} << 20, 'x');
    struct Case {
        std::string message;
        const char* type;
    };
    // The failure's name becomes the type only when the message also carries a file and line, at
    // its end or its start. The third case has the right prefix but no location, so it falls back
    // to the signal's name, as plain text does.
    const Case cases[] = {
        {"Fatal error: " + detail + ": file Sync.swift, line 42", "Fatal error"},
        {"Sync.swift:42: Precondition failed: " + detail, "Precondition failed"},
        {"Fatal error: " + detail, "SIGABRT"},
        {detail, "SIGABRT"},
    };
    for (const Case& item : cases) {
        KLCrashReport::Sections sections{
            .uuid = std::nullopt,
            .systemInfo = KLCrashReportSystemInfo(KLCrashReportSystemInfo::Linux, "6.1", std::nullopt, 0,
                                                  std::nullopt, std::nullopt),
            .machineInfo = std::nullopt,
            .applicationInfo = KLCrashReportApplicationInfo("org.example.app", "1", std::nullopt),
            .processInfo = std::nullopt,
            .signalInfo = KLCrashReportSignalInfo("SIGABRT", "#0", 0, item.message),
            .machExceptionInfo = std::nullopt,
            .threads = {},
            .images = {},
            .exceptionInfo = std::nullopt,
            .customData = std::nullopt,
        };
        const nlohmann::json properties =
            crashReportExceptionProperties(KLCrashReport(std::move(sections)), DideDorErrorTrackingConfig{});
        const nlohmann::json& entry = properties["$exception_list"][0];
        EXPECT_EQ(entry["type"], item.type) << item.message.substr(0, 40);
        // The message itself is passed on whole, whatever its length.
        EXPECT_EQ(entry["mechanism"]["meta"]["signal"]["crash_info_message"], item.message);
    }
}

}  // namespace
}  // namespace didedor
