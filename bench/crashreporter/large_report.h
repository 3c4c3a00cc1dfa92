// A crash report of about 1 MiB for the benchmarks that read reports back: many symbolicated
// threads over a few hundred images, the shape of a crash in a large multi-threaded program.
#pragma once

#include "crashreporter/report/frame_array.h"
#include "crashreporter/report/report_encoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace klcrash::bench {

inline constexpr size_t kTargetBytes = 1024 * 1024;
// Twice the 64 symbol names, so each name occurs in two frames of a thread.
inline constexpr size_t kFramesPerThread = 128;

// Passes a length and a pointer into s, so s must stay alive and unchanged while the result is in
// use.
inline klcrash_writer_bytes textOf(const std::string& s) {
    return {s.size(), s.data()};
}

// The encoder keeps the report within the file's limit.
class LargeReport {
public:
    /// customData: the bytes of the report's custom data section; none when empty.
    explicit LargeReport(std::string customData = {}) : customData_(std::move(customData)) {
        for (int i = 0; i < 400; ++i)
            names_.push_back("/usr/lib/x86_64-linux-gnu/libexample-component-" + std::to_string(i) + ".so.1");
        for (int i = 0; i < 64; ++i)
            symbolNames_.push_back("_ZN7example9component" + std::to_string(i) +
                                   "10handleWorkERKNS_7RequestE");
        // Runs after symbolNames_ is filled: the frames point into its strings, and the modulo
        // needs the final count.
        for (size_t i = 0; i < kFramesPerThread; ++i) {
            const size_t symbol = i % symbolNames_.size();
            // Symbol starts are as far apart as the image bases in encoded(), so frame 65 takes
            // symbol 1, which starts at 0x7f0000101000, and its address 0x7f0000101040 lies in
            // image 1, based at 0x7f0000100000.
            const uint64_t start = 0x7f0000001000 + symbol * 0x100000;
            frames_.push_back({start + 0x40, true, {textOf(symbolNames_[symbol]), start}});
        }
        fixed_.operating_system = 5;
        fixed_.architecture = 6;
        fixed_.os_version = textOf(osVersion_);
        fixed_.application_identifier = textOf(identifier_);
        fixed_.application_version = textOf(identifier_);
        signal_.name = textOf(signal_name_);
        signal_.code = textOf(signal_name_);
    }

    std::vector<uint8_t> encoded() const {
        const int fd = memfd_create("klcrash-bench", MFD_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("memfd_create failed");
        klcrash_async_file file;
        klcrash_async_file_init(&file, fd, kTargetBytes);
        klcrash_report_encoder encoder;
        klcrash_report_encoder_init(&encoder, &file, klcrash_report_default_thread_reserve);
        klcrash_report_encoder_begin(&encoder, &fixed_, &signal_);
        for (size_t i = 0; i < names_.size(); ++i) {
            // Bases lie 0x100000 apart and each image spans 0x80000, so no two overlap; the frames
            // fall in the first 64 of the 400.
            const klcrash_report_image image{0x7f0000000000 + i * 0x100000,
                                             0x80000,
                                             textOf(names_[i]),
                                             uuid_,
                                             sizeof(uuid_),
                                             0x1000007,
                                             3};
            klcrash_report_encoder_image(&encoder, &image);
        }
        if (!customData_.empty())
            klcrash_report_encoder_custom_data(&encoder, textOf(customData_));
        klcrash_report_frame_array array;
        const klcrash_report_frame_source frames =
            klcrash_report_frame_array_source(&array, frames_.data(), frames_.size());
        // Only the first thread is written as the crashed one. More threads with the same frames
        // follow until the encoder refuses one or no more than 64 bytes of the target remain.
        bool crashed = true;
        while (klcrash_report_encoder_thread(&encoder, crashed, nullptr, 0, &frames) &&
               encoder.written < kTargetBytes - 64)
            crashed = false;
        // What is still buffered must reach the descriptor before its end is taken as the report's
        // size.
        klcrash_async_file_flush(&file);
        std::vector<uint8_t> bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
        // pread starts at offset 0 whatever position the seek left behind; a short read counts as
        // failure.
        const bool complete = pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
        close(fd);
        if (!complete)
            throw std::runtime_error("could not read the encoded report back");
        return bytes;
    }

private:
    // fixed_, signal_ and frames_ point into strings of this object, so those must not change
    // after the constructor.
    std::string osVersion_ = "6.1.0", identifier_ = "com.kestrinlabs.tavlen", signal_name_ = "SIGSEGV";
    uint8_t uuid_[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::string customData_;
    std::vector<std::string> names_, symbolNames_;
    std::vector<klcrash_report_frame> frames_;
    klcrash_report_fixed_sections fixed_{};
    klcrash_report_signal signal_{};
};

}  // namespace klcrash::bench
