#include "crashreporter/report/crash_report.h"
#include "tests/crashreporter/report/report_samples.h"

#include <gtest/gtest.h>

namespace klcrash::test {
namespace {

std::unique_ptr<KLCrashReport> decode(const std::vector<uint8_t>& bytes) {
    KLCrashError error;
    std::unique_ptr<KLCrashReport> report = KLCrashReport::fromData(bytes, &error);
    EXPECT_NE(report, nullptr) << error.message;
    return report;
}

void expectFrame(const KLCrashReportStackFrameInfo& frame, const klcrash_report_frame& written) {
    EXPECT_EQ(frame.instructionPointer(), written.pc);
    ASSERT_EQ(frame.symbolInfo().has_value(), written.symbol != nullptr);
    if (written.symbol != nullptr) {
        const std::string name(static_cast<const char*>(written.symbol->name.data),
                               written.symbol->name.length);
        EXPECT_EQ(frame.symbolInfo()->symbolName(), name);
        EXPECT_EQ(frame.symbolInfo()->startAddress(), written.symbol->start_address);
        EXPECT_EQ(frame.symbolInfo()->endAddress(), 0u);
    }
}

TEST(ReportRoundTrip, EveryWrittenFieldDecodesToItsValue) {
    SampleReport sample;
    const std::vector<uint8_t> bytes = encodedReport(sample.contents);
    EXPECT_EQ(bytes.size(), klcrash_report_encode(nullptr, &sample.contents));
    const auto report = decode(bytes);
    ASSERT_NE(report, nullptr);

    ASSERT_TRUE(report->uuid());
    EXPECT_EQ((*report->uuid())[0], 0xa0);
    EXPECT_EQ((*report->uuid())[15], 0xaf);

    const KLCrashReportSystemInfo& system = report->systemInfo();
    EXPECT_EQ(system.operatingSystem(), KLCrashReportSystemInfo::Linux);
    EXPECT_EQ(system.operatingSystemVersion(), sample.osVersion);
    EXPECT_EQ(system.operatingSystemBuild(), sample.osBuild);
    EXPECT_EQ(system.architecture(), 6);
    EXPECT_EQ(system.timestamp(), KLCrashDate(std::chrono::seconds(1700000000)));
    ASSERT_TRUE(system.processorInfo());
    EXPECT_EQ(system.processorInfo()->type(), 0x1000007u);

    ASSERT_TRUE(report->hasMachineInfo());
    const KLCrashReportMachineInfo& machine = *report->machineInfo();
    EXPECT_EQ(machine.modelName(), sample.model);
    ASSERT_TRUE(machine.processorInfo());
    EXPECT_EQ(machine.processorInfo()->typeEncoding(), KLCrashReportProcessorInfo::TypeEncodingMach);
    EXPECT_EQ(machine.processorInfo()->type(), 0x1000007u);
    EXPECT_EQ(machine.processorInfo()->subtype(), 3u);
    EXPECT_EQ(machine.processorCount(), 4u);
    EXPECT_EQ(machine.logicalProcessorCount(), 8u);

    const KLCrashReportApplicationInfo& application = report->applicationInfo();
    EXPECT_EQ(application.applicationIdentifier(), sample.identifier);
    EXPECT_EQ(application.applicationVersion(), sample.version);
    EXPECT_EQ(application.applicationMarketingVersion(), sample.marketingVersion);

    ASSERT_TRUE(report->hasProcessInfo());
    const KLCrashReportProcessInfo& process = *report->processInfo();
    EXPECT_EQ(process.processName(), sample.processName);
    EXPECT_EQ(process.processID(), 4242u);
    EXPECT_EQ(process.processPath(), sample.processPath);
    EXPECT_EQ(process.parentProcessName(), sample.parentName);
    EXPECT_EQ(process.parentProcessID(), 1u);
    EXPECT_TRUE(process.native());
    EXPECT_EQ(process.processStartTime(), KLCrashDate(std::chrono::seconds(1699999000)));

    ASSERT_EQ(report->threads().size(), 2u);
    for (size_t t = 0; t < 2; ++t) {
        const KLCrashReportThreadInfo& thread = report->threads()[t];
        const klcrash_report_thread& written = sample.threads[t];
        EXPECT_EQ(thread.threadNumber(), static_cast<int64_t>(t));
        EXPECT_EQ(thread.crashed(), written.crashed);
        ASSERT_EQ(thread.stackFrames().size(), written.frame_count);
        for (size_t f = 0; f < written.frame_count; ++f)
            expectFrame(thread.stackFrames()[f], written.frames[f]);
        ASSERT_EQ(thread.registers().size(), written.register_count);
        for (size_t r = 0; r < written.register_count; ++r) {
            EXPECT_EQ(thread.registers()[r].registerName(),
                      std::string(static_cast<const char*>(written.registers[r].name.data),
                                  written.registers[r].name.length));
            EXPECT_EQ(thread.registers()[r].registerValue(), written.registers[r].value);
        }
    }

    ASSERT_EQ(report->images().size(), 2u);
    const KLCrashReportBinaryImageInfo& app = report->images()[0];
    EXPECT_EQ(app.imageBaseAddress(), 0x555555554000u);
    EXPECT_EQ(app.imageSize(), 0x3000u);
    EXPECT_EQ(app.imageName(), sample.processPath);
    EXPECT_EQ(app.imageUUID(), "00112233445566778899aabbccddeeff");
    ASSERT_TRUE(app.codeType());
    EXPECT_EQ(app.codeType()->type(), 0x1000007u);
    EXPECT_EQ(app.codeType()->subtype(), 3u);
    EXPECT_FALSE(report->images()[1].hasImageUUID());

    ASSERT_TRUE(report->hasExceptionInfo());
    const KLCrashReportExceptionInfo& exception = *report->exceptionInfo();
    EXPECT_EQ(exception.exceptionName(), sample.exceptionName);
    EXPECT_EQ(exception.exceptionReason(), sample.exceptionReason);
    ASSERT_TRUE(exception.stackFrames());
    ASSERT_EQ(exception.stackFrames()->size(), 2u);
    for (size_t f = 0; f < 2; ++f)
        expectFrame((*exception.stackFrames())[f], sample.exceptionFrames[f]);

    const KLCrashReportSignalInfo& signal = report->signalInfo();
    EXPECT_EQ(signal.name(), "SIGSEGV");
    EXPECT_EQ(signal.code(), "SEGV_MAPERR");
    EXPECT_EQ(signal.address(), 0xdeadu);
    EXPECT_EQ(signal.crashInfoMessage(), sample.crashInfo);
    ASSERT_TRUE(report->machExceptionInfo());
    EXPECT_EQ(report->machExceptionInfo()->type(), 1u);
    EXPECT_EQ(report->machExceptionInfo()->codes(), (std::vector<uint64_t>{1, 0xdead}));

    ASSERT_TRUE(report->customData());
    EXPECT_EQ(std::string(report->customData()->begin(), report->customData()->end()), sample.customData);
}

TEST(ReportRoundTrip, OptionalSectionsLeftOutStayAbsent) {
    SampleReport sample;
    sample.contents.has_exception = false;
    sample.contents.has_custom_data = false;
    sample.contents.has_mach_exception = false;
    sample.contents.crash_info_message = {};
    sample.contents.machine_model = {};
    sample.contents.timestamp = 0;
    const auto report = decode(encodedReport(sample.contents));
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(report->hasExceptionInfo());
    EXPECT_FALSE(report->customData());
    EXPECT_FALSE(report->machExceptionInfo());
    EXPECT_FALSE(report->signalInfo().crashInfoMessage());
    EXPECT_FALSE(report->machineInfo()->modelName());
    EXPECT_FALSE(report->systemInfo().timestamp());
}

TEST(ReportRoundTrip, BacktracesAreCutAtFiveHundredTwelveFrames) {
    SampleReport sample;
    std::vector<klcrash_report_frame> frames(600);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = {0x1000 + i, nullptr};
    sample.threads[0].frames = frames.data();
    sample.threads[0].frame_count = frames.size();
    sample.contents.exception_frames = frames.data();
    sample.contents.exception_frame_count = frames.size();
    const auto report = decode(encodedReport(sample.contents));
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->threads()[0].stackFrames().size(), 512u);
    EXPECT_EQ(report->threads()[0].stackFrames().back().instructionPointer(), 0x1000u + 511);
    ASSERT_EQ(report->exceptionInfo()->stackFrames()->size(), 512u);
    EXPECT_EQ(report->exceptionInfo()->stackFrames()->front().instructionPointer(), 0x1000u);
}

TEST(ReportRoundTrip, AReportCutShortByTheFileLimitIsRejectedAndOneThatFitsDecodes) {
    SampleReport sample;
    const size_t fullSize = klcrash_report_encode(nullptr, &sample.contents);

    const std::vector<uint8_t> cut = encodedReport(sample.contents, fullSize - 1);
    EXPECT_LE(cut.size(), fullSize - 1);
    KLCrashError error;
    EXPECT_EQ(KLCrashReport::fromData(cut, &error), nullptr);
    EXPECT_EQ(error.code, KLCrashReporterErrorCrashReportInvalid);
    EXPECT_EQ(error.message.rfind("Could not decode crash report with size of ", 0), 0u) << error.message;

    const std::vector<uint8_t> exact = encodedReport(sample.contents, fullSize);
    EXPECT_EQ(exact.size(), fullSize);
    EXPECT_NE(KLCrashReport::fromData(exact, nullptr), nullptr);
}

}  // namespace
}  // namespace klcrash::test
