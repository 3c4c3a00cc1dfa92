#pragma once

#include "crashreporter/report/report_encoder.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace klcrash::test {

/// A text value that points into s; s must outlive it.
klcrash_writer_bytes textOf(const std::string& s);

struct SampleThread {
    bool crashed;
    std::vector<klcrash_report_register> registers;
    std::vector<klcrash_report_frame> frames;
};

/// A complete report of a Linux x86-64 process that crashed on a bad read, with an uncaught
/// exception, a Mach-style exception, a crash-info message and custom data. Its values point
/// into the object's own members, so it is neither copied nor moved.
struct SampleReport {
    SampleReport();
    SampleReport(const SampleReport&) = delete;
    SampleReport& operator=(const SampleReport&) = delete;

    std::string osVersion = "6.1.0", osBuild = "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1",
                model = "Standard PC (Q35)";
    std::string identifier = "com.kestrinlabs.tavlen", version = "42", marketingVersion = "1.4";
    std::string processName = "tavlen-text", processPath = "/usr/bin/tavlen-text", parentName = "systemd";
    std::string libcName = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    std::string mainSymbol = "main", crashSymbol = "_ZN6tavlen5crashEv";
    std::string rip = "rip", rsp = "rsp", rbp = "rbp", rax = "rax", rbx = "rbx";
    std::string exceptionName = "std::runtime_error", exceptionReason = "boom";
    std::string signalName = "SIGSEGV", signalCode = "SEGV_MAPERR", crashInfo = "assertion failed: x != 0";
    std::string customData = "{\"distinct_id\":\"u-1\"}";
    // An ELF build id: 20 bytes.
    std::array<uint8_t, 20> imageUUID{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                      0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x02, 0x03, 0x04};
    std::array<uint64_t, 2> machCodes{1, 0xdead};

    klcrash_report_fixed_sections fixed{};
    klcrash_report_signal signal{};
    std::vector<klcrash_report_image> images;
    bool hasException = true;
    std::vector<klcrash_report_frame> exceptionFrames;
    bool hasCustomData = true;
    std::vector<SampleThread> threads;
};

/// Runs write against an async file over an in-memory descriptor and returns what reached it.
std::vector<uint8_t> writtenBytes(const std::function<void(klcrash_async_file*)>& write,
                                  uint64_t limitBytes = 0);

/// Writes the sample through the encoder in the writer's order: begin, images, exception,
/// custom data, threads.
void encodeSample(klcrash_report_encoder* encoder, const SampleReport& sample);

/// The report file the encoder makes of the sample under a byte limit (0: none).
std::vector<uint8_t> encodedReport(const SampleReport& sample, uint64_t limitBytes = 0,
                                   uint64_t threadReserve = klcrash_report_default_thread_reserve);

}  // namespace klcrash::test
