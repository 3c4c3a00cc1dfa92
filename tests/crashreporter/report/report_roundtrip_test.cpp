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
    ASSERT_EQ(frame.symbolInfo().has_value(), written.has_symbol);
    if (written.has_symbol) {
        const std::string name(static_cast<const char*>(written.symbol.name.data),
                               written.symbol.name.length);
        EXPECT_EQ(frame.symbolInfo()->symbolName(), name);
        EXPECT_EQ(frame.symbolInfo()->startAddress(), written.symbol.start_address);
        EXPECT_EQ(frame.symbolInfo()->endAddress(), 0u);
    }
}

std::string text(const klcrash_writer_bytes& bytes) {
    return {static_cast<const char*>(bytes.data), bytes.length};
}

TEST(ReportRoundTrip, EveryWrittenFieldDecodesToItsValue) {
    SampleReport sample;
    size_t written = 0;
    const std::vector<uint8_t> bytes = writtenBytes([&](klcrash_async_file* file) {
        klcrash_report_encoder encoder;
        klcrash_report_encoder_init(&encoder, file, 0);
        encodeSample(&encoder, sample);
        written = encoder.written;
    });
    EXPECT_EQ(bytes.size(), written);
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
        const SampleThread& expected = sample.threads[t];
        EXPECT_EQ(thread.threadNumber(), static_cast<int64_t>(t));
        EXPECT_EQ(thread.crashed(), expected.crashed);
        ASSERT_EQ(thread.stackFrames().size(), expected.frames.size());
        for (size_t f = 0; f < expected.frames.size(); ++f)
            expectFrame(thread.stackFrames()[f], expected.frames[f]);
        ASSERT_EQ(thread.registers().size(), expected.registers.size());
        for (size_t r = 0; r < expected.registers.size(); ++r) {
            EXPECT_EQ(thread.registers()[r].registerName(), text(expected.registers[r].name));
            EXPECT_EQ(thread.registers()[r].registerValue(), expected.registers[r].value);
        }
    }

    ASSERT_EQ(report->images().size(), 2u);
    const KLCrashReportBinaryImageInfo& app = report->images()[0];
    EXPECT_EQ(app.imageBaseAddress(), 0x555555554000u);
    EXPECT_EQ(app.imageSize(), 0x3000u);
    EXPECT_EQ(app.imageName(), sample.processPath);
    // The build id keeps its 20 bytes.
    EXPECT_EQ(app.imageUUID(), "00112233445566778899aabbccddeeff01020304");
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
    sample.hasException = false;
    sample.hasCustomData = false;
    sample.signal.has_mach_exception = false;
    sample.signal.crash_info_message = {};
    sample.fixed.machine_model = {};
    sample.fixed.timestamp = 0;
    const auto report = decode(encodedReport(sample));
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
        frames[i] = {0x1000 + i, false, {}};
    sample.threads[0].frames = frames;
    sample.exceptionFrames = frames;
    const auto report = decode(encodedReport(sample));
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->threads()[0].stackFrames().size(), 512u);
    EXPECT_EQ(report->threads()[0].stackFrames().back().instructionPointer(), 0x1000u + 511);
    ASSERT_EQ(report->exceptionInfo()->stackFrames()->size(), 512u);
    EXPECT_EQ(report->exceptionInfo()->stackFrames()->front().instructionPointer(), 0x1000u);
}

TEST(ReportRoundTrip, EveryLimitGivesAReportThatFitsAndDecodes) {
    SampleReport sample;
    const size_t fullSize = encodedReport(sample).size();
    // The smallest report the reader takes: the fixed sections, the signal, one image and one
    // thread without frames.
    const size_t beginSize = writtenBytes([&](klcrash_async_file* file) {
                                 klcrash_report_encoder encoder;
                                 klcrash_report_encoder_init(&encoder, file, 0);
                                 klcrash_report_encoder_begin(&encoder, &sample.fixed, &sample.signal);
                             }).size();
    const size_t smallestSize = writtenBytes([&](klcrash_async_file* file) {
                                    klcrash_report_encoder encoder;
                                    klcrash_report_encoder_init(&encoder, file, 0);
                                    klcrash_report_encoder_begin(&encoder, &sample.fixed, &sample.signal);
                                    klcrash_report_encoder_image(&encoder, &sample.images[0]);
                                    klcrash_report_encoder_thread(&encoder, true, nullptr, 0, nullptr);
                                }).size();
    for (uint64_t reserve : {uint64_t{0}, uint64_t{64}, klcrash_report_default_thread_reserve}) {
        for (size_t limit = beginSize; limit <= fullSize + 8; ++limit) {
            const std::vector<uint8_t> bytes = encodedReport(sample, limit, reserve);
            ASSERT_LE(bytes.size(), limit);
            if (bytes.empty())
                continue;  // not even the fixed sections, the signal and one thread fit
            KLCrashError error;
            const auto report = KLCrashReport::fromData(bytes, &error);
            if (limit >= smallestSize) {
                ASSERT_NE(report, nullptr)
                    << "limit " << limit << " reserve " << reserve << ": " << error.message;
            }
            if (report != nullptr) {
                EXPECT_FALSE(report->threads().empty());
            }
        }
    }
}

TEST(ReportRoundTrip, TheLimitDropsCustomDataAndTheExceptionBeforeFramesAndKeepsRoomForAThread) {
    SampleReport sample;
    const size_t fullSize = encodedReport(sample, 0, 0).size();

    // The default reserve keeps room for the first thread: the optional sections go first.
    const auto reserved = decode(encodedReport(sample, fullSize - 1));
    ASSERT_NE(reserved, nullptr);
    EXPECT_FALSE(reserved->customData());
    EXPECT_FALSE(reserved->hasExceptionInfo());
    EXPECT_EQ(reserved->images().size(), 2u);
    ASSERT_EQ(reserved->threads().size(), 2u);
    EXPECT_EQ(reserved->threads()[1].stackFrames().size(), 3u);
    EXPECT_EQ(reserved->threads()[1].registers().size(), 5u);

    // Without a reserve the optional sections stay and the last thread loses trailing frames.
    const auto cut = decode(encodedReport(sample, fullSize - 1, 0));
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->customData());
    EXPECT_TRUE(cut->hasExceptionInfo());
    ASSERT_EQ(cut->threads().size(), 2u);
    EXPECT_EQ(cut->threads()[1].stackFrames().size(), 2u);
    EXPECT_EQ(cut->threads()[1].stackFrames()[1].instructionPointer(), sample.threads[1].frames[1].pc);
    EXPECT_EQ(cut->threads()[1].registers().size(), 5u);
}

TEST(ReportRoundTrip, WithoutAFileLimitAReportStillStaysWithinWhatTheReaderAccepts) {
    SampleReport sample;
    const std::string name(200, 's');
    std::vector<klcrash_report_frame> frames(512, {0x1000, true, {textOf(name), 0x1000}});
    for (int i = 0; i < 40; ++i)
        sample.threads.push_back({false, {}, frames});
    const std::vector<uint8_t> bytes = encodedReport(sample);
    EXPECT_LE(bytes.size(), klcrash::report::kMaxReportBytes);
    EXPECT_GT(bytes.size(), klcrash::report::kMaxReportBytes - 300);
    const auto report = decode(bytes);
    ASSERT_NE(report, nullptr);
    EXPECT_LT(report->threads().size(), sample.threads.size());
}

}  // namespace
}  // namespace klcrash::test
