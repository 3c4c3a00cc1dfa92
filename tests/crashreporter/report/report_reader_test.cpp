#include "crashreporter/report/crash_report.h"
#include "tests/crashreporter/report/report_bytes.h"
#include "tests/crashreporter/report/report_samples.h"

#include <gtest/gtest.h>

namespace klcrash::test {
namespace {

using namespace bytes;

Bytes validMessage() {
    return cat({systemInfo(), applicationInfo(), thread(), image(), signal()});
}

Bytes withByte(Bytes file, size_t index, uint8_t value) {
    file[index] = value;
    return file;
}

Bytes machCodes(size_t count) {
    Bytes mach = u64(1, 1);
    for (size_t i = 0; i < count; ++i)
        mach = cat({mach, u64(2, i)});
    return mach;
}

std::string undecodable(size_t messageSize) {
    return "Could not decode crash report with size of " + std::to_string(messageSize) + " bytes.";
}

struct DamagedCase {
    const char* name;
    Bytes file;
    std::string message;
};

TEST(ReportReader, DamagedFilesGiveTheirOwnError) {
    const Bytes valid = reportFile(validMessage());
    const Bytes cut(valid.begin(), valid.end() - 1);
    const Bytes noSignal = cat({systemInfo(), applicationInfo(), thread(), image()});
    const Bytes namelessImage =
        cat({systemInfo(), applicationInfo(), thread(), message(4, cat({u64(1, 1), u64(2, 1)})), signal()});
    const Bytes hugeLength = cat({systemInfo(), applicationInfo(), {0x1a, 0xff, 0xff, 0xff, 0xff, 0x0f}});
    const Bytes shortUUID =
        cat({validMessage(), message(9, cat({boolean(1, false), text(2, std::string(15, 'u'))}))});

    const DamagedCase cases[] = {
        {"empty", {}, "Could not decode truncated crash log"},
        {"header only", reportFile({}), "Could not decode truncated crash log"},
        {"short header", Bytes(valid.begin(), valid.begin() + 5), "Could not decode truncated crash log"},
        {"first magic byte", withByte(valid, 0, 'K'), "Could not decode invalid crash log header"},
        {"last magic byte", withByte(valid, 6, 'x'), "Could not decode invalid crash log header"},
        {"version 2", withByte(valid, 7, 2), "Could not decode unsupported crash report version: 2"},
        {"version 0", withByte(valid, 7, 0), "Could not decode unsupported crash report version: 0"},
        {"truncated message", cut, undecodable(cut.size() - 8)},
        {"missing signal", reportFile(noSignal), undecodable(noSignal.size())},
        {"image without name", reportFile(namelessImage), undecodable(namelessImage.size())},
        {"length past the end", reportFile(hugeLength), undecodable(hugeLength.size())},
        {"no threads", reportFile(cat({systemInfo(), applicationInfo(), image(), signal()})),
         "Crash report is missing thread state information"},
        {"no images", reportFile(cat({systemInfo(), applicationInfo(), thread(), signal()})),
         "Crash report is missing binary image information"},
        {"unknown architecture",
         reportFile(cat({systemInfo(6), applicationInfo(), thread(), image(), signal()})),
         "Crash report has an unknown architecture"},
        {"negative architecture",
         reportFile(cat({systemInfo(-1), applicationInfo(), thread(), image(), signal()})),
         "Crash report has an unknown architecture"},
        {"256 Mach codes",
         reportFile(
             cat({systemInfo(), applicationInfo(), thread(), image(), signal(message(4, machCodes(256)))})),
         "Crash report includes too many Mach Exception codes"},
        {"15-byte report UUID", reportFile(shortUUID), "Report UUID value is not a standard 16 bytes"},
    };
    for (const DamagedCase& c : cases) {
        KLCrashError error;
        EXPECT_EQ(KLCrashReport::fromData(c.file, &error), nullptr) << c.name;
        EXPECT_EQ(error.domain, KLCrashReporterErrorDomain) << c.name;
        EXPECT_EQ(error.code, KLCrashReporterErrorCrashReportInvalid) << c.name;
        EXPECT_EQ(error.message, c.message) << c.name;
    }
}

TEST(ReportReader, BoundaryReportsDecode) {
    // Machine info supplies the processor an unknown architecture cannot; 255 codes are allowed;
    // an unknown field is skipped.
    const Bytes machine =
        message(8, cat({message(2, cat({u64(2, 0x100000C), u64(3, 0)})), u32(3, 1), u32(4, 1)}));
    const Bytes file = reportFile(cat({systemInfo(6), machine, applicationInfo(), thread(), image(),
                                       signal(message(4, machCodes(255))), text(99, "future field")}));
    KLCrashError error;
    const auto report = KLCrashReport::fromData(file, &error);
    ASSERT_NE(report, nullptr) << error.message;
    EXPECT_EQ(report->systemInfo().processorInfo()->type(), 0x100000Cu);
    EXPECT_EQ(report->machExceptionInfo()->codes().size(), 255u);
    EXPECT_FALSE(report->uuid());
}

TEST(ReportReader, ArchitectureWithoutMachineInfoImpliesTheProcessor) {
    const std::pair<int32_t, std::pair<uint64_t, uint64_t>> cases[] = {
        {0, {7, 3}}, {1, {0x1000007, 3}}, {2, {12, 6}}, {3, {18, 0}}, {4, {0x1000012, 0}}, {5, {12, 9}},
    };
    for (const auto& [architecture, processor] : cases) {
        const auto report = KLCrashReport::fromData(
            reportFile(cat({systemInfo(architecture), applicationInfo(), thread(), image(), signal()})),
            nullptr);
        ASSERT_NE(report, nullptr) << architecture;
        const auto& info = *report->systemInfo().processorInfo();
        EXPECT_EQ(info.typeEncoding(), KLCrashReportProcessorInfo::TypeEncodingMach);
        EXPECT_EQ(std::make_pair(info.type(), info.subtype()), processor) << architecture;
    }
}

// A thread of `count` four-byte frames: small on disk, far larger once unpacked.
Bytes threadWithFrames(size_t count) {
    Bytes frames;
    for (size_t i = 0; i < count; ++i)
        frames.insert(frames.end(), {0x12, 0x02, 0x18, 0x00});
    return message(3, cat({u32(1, 0), boolean(3, true), frames}));
}

TEST(ReportReader, HostileSizesAreRefusedBeforeTheyCostMemory) {
    // Forty threads of 500 frames: within every count, but costly to unpack.
    Bytes threads;
    for (int i = 0; i < 40; ++i)
        threads = cat({threads, threadWithFrames(500)});
    const Bytes file = reportFile(cat({systemInfo(), applicationInfo(), threads, image(), signal()}));
    const std::string expected = undecodable(file.size() - 8);

    KLCrashError error;
    EXPECT_EQ(KLCrashReport::fromData(file, &error, {.maxReportBytes = 1 << 20, .maxHeapBytes = 256 * 1024}),
              nullptr);
    EXPECT_EQ(error.message, expected);
    EXPECT_EQ(KLCrashReport::fromData(file, &error, {.maxReportBytes = file.size() - 1}), nullptr);
    EXPECT_EQ(error.message, expected);

    const auto report = KLCrashReport::fromData(file, &error);
    ASSERT_NE(report, nullptr) << error.message;
    EXPECT_EQ(report->threads().size(), 40u);
}

TEST(ReportReader, AFileAtTheByteCapOfMinimalFramesFitsTheHeapBudget) {
    // The densest report a file at the cap can hold decodes within the default heap budget, and
    // one byte more than the cap is refused unread.
    const Bytes head = cat({systemInfo(), applicationInfo(), image(), signal()});
    const Bytes oneThread = threadWithFrames(512);
    Bytes message = head;
    while (message.size() + oneThread.size() + 8 <= klcrash::report::kMaxReportBytes)
        message.insert(message.end(), oneThread.begin(), oneThread.end());
    Bytes file = reportFile(message);
    KLCrashError error;
    const auto report = KLCrashReport::fromData(file, &error);
    ASSERT_NE(report, nullptr) << error.message;

    file.resize(klcrash::report::kMaxReportBytes + 1, 0);
    EXPECT_EQ(KLCrashReport::fromData(file, &error), nullptr);
    EXPECT_EQ(error.message, undecodable(file.size() - 8));
}

TEST(ReportReader, CountsAboveWhatAWriterRecordsAreRefused) {
    auto registers = [](size_t count) {
        Bytes values;
        for (size_t i = 0; i < count; ++i)
            values = cat({values, message(4, cat({text(1, "r"), u64(2, i)}))});
        return message(3, cat({u32(1, 0), boolean(3, true), values}));
    };
    auto imageWithId = [](size_t length) {
        return message(
            4, cat({u64(1, 0x1000), u64(2, 0x100), text(3, "/bin/x"), text(4, std::string(length, 'i'))}));
    };
    const struct {
        const char* name;
        Bytes section;
        std::string message;  // empty: decodes
    } cases[] = {
        {"512 frames", threadWithFrames(512), ""},
        {"513 frames", threadWithFrames(513), "Crash report has more than 512 frames in one backtrace"},
        {"128 registers", registers(128), ""},
        {"129 registers", registers(129), "Crash report has more than 128 registers in one thread"},
        {"32-byte image id", cat({thread(), imageWithId(32)}), ""},
        {"33-byte image id", cat({thread(), imageWithId(33)}),
         "Crash report has an image identifier longer than 32 bytes"},
    };
    for (const auto& c : cases) {
        KLCrashError error;
        const auto report = KLCrashReport::fromData(
            reportFile(cat({systemInfo(), applicationInfo(), c.section, image(), signal()})), &error);
        EXPECT_EQ(report == nullptr, !c.message.empty()) << c.name << ": " << error.message;
        if (!c.message.empty()) {
            EXPECT_EQ(error.message, c.message) << c.name;
        }
    }
}

TEST(ReportReader, Arm64eFramesLoseTheirPointerAuthenticationBits) {
    const Bytes frame = message(2, u64(3, 0xABCD00123456789Aull));
    const Bytes threadWithFrame = message(3, cat({u32(1, 0), boolean(3, true), frame}));
    for (const auto& [subtype, expected] :
         {std::pair<uint64_t, uint64_t>{2, 0x23456789Aull}, {0, 0xABCD00123456789Aull}}) {
        const Bytes machine =
            message(8, cat({message(2, cat({u64(2, 0x100000C), u64(3, subtype)})), u32(3, 1), u32(4, 1)}));
        const auto report = KLCrashReport::fromData(
            reportFile(cat({systemInfo(), machine, applicationInfo(), threadWithFrame, image(), signal()})),
            nullptr);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->threads()[0].stackFrames()[0].instructionPointer(), expected) << subtype;
    }
}

TEST(ReportReader, ImageForAddressFindsTheFirstContainingImageWithoutWrapping) {
    const Bytes file =
        reportFile(cat({systemInfo(), applicationInfo(), thread(), image(0x1000, 0x100), image(0x1080, 0x100),
                        image(0xFFFFFFFFFFFFF000ull, 0x2000), signal()}));
    const auto report = KLCrashReport::fromData(file, nullptr);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->imageForAddress(0x1000), &report->images()[0]);
    EXPECT_EQ(report->imageForAddress(0x10ff), &report->images()[0]);
    EXPECT_EQ(report->imageForAddress(0x1100), &report->images()[1]);
    EXPECT_EQ(report->imageForAddress(0xfff), nullptr);
    EXPECT_EQ(report->imageForAddress(0xFFFFFFFFFFFFFFFFull), &report->images()[2]);
    // base + size wraps past zero; a low address is still outside that image.
    EXPECT_EQ(report->imageForAddress(0x10), nullptr);
}

TEST(ReportReader, ImageForAddressAgreesWithAWalkInReportOrderOverOverlappingImages) {
    // Overlapping, nested, empty and duplicate ranges; every boundary and its neighbours are
    // probed and compared with the first containing image in report order.
    const std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0x1000, 0x1000},
                                                               {0x1800, 0x1000},
                                                               {0x1000, 0x1000},
                                                               {0x1200, 0x100},
                                                               {0x3000, 0},
                                                               {0x0f00, 0x3000},
                                                               {0x5000, 0x10},
                                                               {0x5008, 0x10},
                                                               {0xFFFFFFFFFFFFFF00ull, 0x100},
                                                               {0xFFFFFFFFFFFFFFF0ull, 0x8}};
    Bytes images;
    for (const auto& [base, size] : ranges)
        images = cat({images, image(base, size)});
    const auto report = KLCrashReport::fromData(
        reportFile(cat({systemInfo(), applicationInfo(), thread(), images, signal()})), nullptr);
    ASSERT_NE(report, nullptr);
    std::vector<uint64_t> probes = {0, 0xFFFFFFFFFFFFFFFFull};
    for (const auto& [base, size] : ranges)
        for (uint64_t at : {base, base + size})
            for (uint64_t delta : {uint64_t{0}, uint64_t{1}})
                probes.insert(probes.end(), {at - delta, at + delta});
    for (uint64_t address : probes) {
        const KLCrashReportBinaryImageInfo* expected = nullptr;
        for (const KLCrashReportBinaryImageInfo& candidate : report->images()) {
            if (candidate.contains(address)) {
                expected = &candidate;
                break;
            }
        }
        EXPECT_EQ(report->imageForAddress(address), expected) << std::hex << address;
    }
}

}  // namespace
}  // namespace klcrash::test
