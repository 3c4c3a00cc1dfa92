#include "tests/crashreporter/report/report_samples.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

namespace klcrash::test {

klcrash_writer_bytes textOf(const std::string& s) {
    return {s.size(), s.data()};
}

SampleReport::SampleReport() {
    symbols[0] = {textOf(mainSymbol), 0x555555555100};
    symbols[1] = {textOf(crashSymbol), 0x555555555200};
    crashedFrames[0] = {0x555555555234, &symbols[1]};
    crashedFrames[1] = {0x555555555180, &symbols[0]};
    crashedFrames[2] = {0x7ffff7829d90, nullptr};
    otherFrames[0] = {0x7ffff78f1a2c, nullptr};
    exceptionFrames[0] = {0x555555555210, &symbols[1]};
    exceptionFrames[1] = {0x7ffff7829e40, nullptr};
    registers[0] = {textOf(rip), 0x555555555234};
    registers[1] = {textOf(rsp), 0x7fffffffe3a0};
    registers[2] = {textOf(rbp), 0x7fffffffe3c0};
    registers[3] = {textOf(rax), 0};
    registers[4] = {textOf(rbx), 0xffffffffffffffff};
    threads[0] = {false, nullptr, 0, otherFrames.data(), otherFrames.size()};
    threads[1] = {true, registers.data(), registers.size(), crashedFrames.data(), crashedFrames.size()};
    images[0] = {0x555555554000, 0x3000, textOf(processPath), imageUUID.data(), 0x1000007, 3};
    images[1] = {0x7ffff7800000, 0x1c0000, textOf(libcName), nullptr, 0x1000007, 3};

    klcrash_report_contents& c = contents;
    c.user_requested = false;
    for (uint8_t i = 0; i < 16; ++i)
        c.report_uuid[i] = static_cast<uint8_t>(0xa0 + i);
    c.operating_system = 5;
    c.architecture = 6;
    c.os_version = textOf(osVersion);
    c.os_build = textOf(osBuild);
    c.timestamp = 1700000000;
    c.machine_model = textOf(model);
    c.cpu_type = 0x1000007;
    c.cpu_subtype = 3;
    c.processor_count = 4;
    c.logical_processor_count = 8;
    c.application_identifier = textOf(identifier);
    c.application_version = textOf(version);
    c.application_marketing_version = textOf(marketingVersion);
    c.process_name = textOf(processName);
    c.process_id = 4242;
    c.process_path = textOf(processPath);
    c.parent_process_name = textOf(parentName);
    c.parent_process_id = 1;
    c.native = true;
    c.start_time = 1699999000;
    c.threads = threads.data();
    c.thread_count = threads.size();
    c.images = images.data();
    c.image_count = images.size();
    c.has_exception = true;
    c.exception_name = textOf(exceptionName);
    c.exception_reason = textOf(exceptionReason);
    c.exception_frames = exceptionFrames.data();
    c.exception_frame_count = exceptionFrames.size();
    c.signal_name = textOf(signalName);
    c.signal_code = textOf(signalCode);
    c.signal_address = 0xdead;
    c.has_mach_exception = true;
    c.mach_exception_type = 1;
    c.mach_exception_codes = machCodes.data();
    c.mach_exception_code_count = machCodes.size();
    c.crash_info_message = textOf(crashInfo);
    c.has_custom_data = true;
    c.custom_data = textOf(customData);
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

std::vector<uint8_t> encodedReport(const klcrash_report_contents& contents, uint64_t limitBytes) {
    return writtenBytes([&](klcrash_async_file* file) { klcrash_report_encode(file, &contents); },
                        limitBytes);
}

}  // namespace klcrash::test
