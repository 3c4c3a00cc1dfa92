#include "tests/crashreporter/report/report_samples.h"

#include "crashreporter/report/frame_array.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

namespace klcrash::test {

klcrash_writer_bytes textOf(const std::string& s) {
    return {s.size(), s.data()};
}

SampleReport::SampleReport() {
    const klcrash_report_symbol main{textOf(mainSymbol), 0x555555555100};
    const klcrash_report_symbol crash{textOf(crashSymbol), 0x555555555200};
    threads.push_back({false, {}, {{0x7ffff78f1a2c, false, {}}}});
    threads.push_back(
        {true,
         {{textOf(rip), 0x555555555234},
          {textOf(rsp), 0x7fffffffe3a0},
          {textOf(rbp), 0x7fffffffe3c0},
          {textOf(rax), 0},
          {textOf(rbx), 0xffffffffffffffff}},
         {{0x555555555234, true, crash}, {0x555555555180, true, main}, {0x7ffff7829d90, false, {}}}});
    exceptionFrames = {{0x555555555210, true, crash}, {0x7ffff7829e40, false, {}}};
    images.push_back({0x555555554000, 0x3000, textOf(processPath), imageUUID.data(),
                      static_cast<uint32_t>(imageUUID.size()), 0x1000007, 3});
    images.push_back({0x7ffff7800000, 0x1c0000, textOf(libcName), nullptr, 0, 0x1000007, 3});

    klcrash_report_fixed_sections& f = fixed;
    f.user_requested = false;
    for (uint8_t i = 0; i < 16; ++i)
        f.report_uuid[i] = static_cast<uint8_t>(0xa0 + i);
    f.operating_system = 5;
    f.architecture = 6;
    f.os_version = textOf(osVersion);
    f.os_build = textOf(osBuild);
    f.timestamp = 1700000000;
    f.machine_model = textOf(model);
    f.cpu_type = 0x1000007;
    f.cpu_subtype = 3;
    f.processor_count = 4;
    f.logical_processor_count = 8;
    f.application_identifier = textOf(identifier);
    f.application_version = textOf(version);
    f.application_marketing_version = textOf(marketingVersion);
    f.process_name = textOf(processName);
    f.process_id = 4242;
    f.process_path = textOf(processPath);
    f.parent_process_name = textOf(parentName);
    f.parent_process_id = 1;
    f.native = true;
    f.start_time = 1699999000;

    signal.name = textOf(signalName);
    signal.code = textOf(signalCode);
    signal.address = 0xdead;
    signal.has_mach_exception = true;
    signal.mach_exception_type = 1;
    signal.mach_exception_codes = machCodes.data();
    signal.mach_exception_code_count = machCodes.size();
    signal.crash_info_message = textOf(crashInfo);
}

std::vector<uint8_t> writtenBytes(const std::function<void(klcrash_async_file*)>& write,
                                  uint64_t limitBytes) {
    const int fd = memfd_create("klcrash-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    klcrash_async_file file;
    klcrash_async_file_init(&file, fd, limitBytes);
    write(&file);
    EXPECT_TRUE(klcrash_async_file_flush(&file));
    const off_t size = lseek(fd, 0, SEEK_END);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), size);
    close(fd);
    return bytes;
}

void encodeSample(klcrash_report_encoder* encoder, const SampleReport& sample) {
    if (!klcrash_report_encoder_begin(encoder, &sample.fixed, &sample.signal))
        return;
    for (const klcrash_report_image& image : sample.images)
        klcrash_report_encoder_image(encoder, &image);
    klcrash_report_frame_array array;
    if (sample.hasException) {
        const klcrash_report_frame_source frames = klcrash_report_frame_array_source(
            &array, sample.exceptionFrames.data(), sample.exceptionFrames.size());
        klcrash_report_encoder_exception(encoder, textOf(sample.exceptionName),
                                         textOf(sample.exceptionReason), &frames);
    }
    if (sample.hasCustomData)
        klcrash_report_encoder_custom_data(encoder, textOf(sample.customData));
    for (const SampleThread& thread : sample.threads) {
        const klcrash_report_frame_source frames =
            klcrash_report_frame_array_source(&array, thread.frames.data(), thread.frames.size());
        klcrash_report_encoder_thread(encoder, thread.crashed, thread.registers.data(),
                                      thread.registers.size(), &frames);
    }
}

std::vector<uint8_t> encodedReport(const SampleReport& sample, uint64_t limitBytes, uint64_t threadReserve) {
    return writtenBytes(
        [&](klcrash_async_file* file) {
            klcrash_report_encoder encoder;
            klcrash_report_encoder_init(&encoder, file, threadReserve);
            encodeSample(&encoder, sample);
        },
        limitBytes);
}

}  // namespace klcrash::test
