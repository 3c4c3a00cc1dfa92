#include "crashreporter/report/crash_report.h"
#include "crashreporter/report/report_encoder.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kTargetBytes = 1024 * 1024;
constexpr size_t kFramesPerThread = 128;

klcrash_writer_bytes textOf(const std::string& s) {
    return {s.size(), s.data()};
}

// A report of about 1 MiB: many symbolicated threads over a few hundred images, the shape of a
// crash in a large multi-threaded program.
class LargeReport {
public:
    LargeReport() {
        for (int i = 0; i < 400; ++i)
            names_.push_back("/usr/lib/x86_64-linux-gnu/libexample-component-" + std::to_string(i) + ".so.1");
        for (int i = 0; i < 64; ++i)
            symbolNames_.push_back("_ZN7example9component" + std::to_string(i) +
                                   "10handleWorkERKNS_7RequestE");
        for (size_t i = 0; i < names_.size(); ++i)
            images_.push_back(
                {0x7f0000000000 + i * 0x100000, 0x80000, textOf(names_[i]), uuid_, 0x1000007, 3});
        for (size_t i = 0; i < symbolNames_.size(); ++i)
            symbols_.push_back({textOf(symbolNames_[i]), 0x7f0000001000 + i * 0x100000});
        for (size_t i = 0; i < kFramesPerThread; ++i)
            frames_.push_back(
                {symbols_[i % symbols_.size()].start_address + 0x40, &symbols_[i % symbols_.size()]});

        contents_.operating_system = 5;
        contents_.architecture = 6;
        contents_.os_version = textOf(osVersion_);
        contents_.application_identifier = textOf(identifier_);
        contents_.application_version = textOf(identifier_);
        contents_.signal_name = textOf(signal_);
        contents_.signal_code = textOf(signal_);
        contents_.images = images_.data();
        contents_.image_count = images_.size();
        while (klcrash_report_encode(nullptr, &contents_) < kTargetBytes) {
            threads_.push_back({threads_.empty(), nullptr, 0, frames_.data(), frames_.size()});
            contents_.threads = threads_.data();
            contents_.thread_count = threads_.size();
        }
    }

    std::vector<uint8_t> encoded() const {
        const int fd = memfd_create("klcrash-bench", MFD_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("memfd_create failed");
        klcrash_async_file file;
        klcrash_async_file_init(&file, fd, 0);
        klcrash_report_encode(&file, &contents_);
        klcrash_async_file_flush(&file);
        std::vector<uint8_t> bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
        const bool complete = pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
        close(fd);
        if (!complete)
            throw std::runtime_error("could not read the encoded report back");
        return bytes;
    }

private:
    std::string osVersion_ = "6.1.0", identifier_ = "com.kestrinlabs.tavlen", signal_ = "SIGSEGV";
    uint8_t uuid_[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<std::string> names_, symbolNames_;
    std::vector<klcrash_report_image> images_;
    std::vector<klcrash_report_symbol> symbols_;
    std::vector<klcrash_report_frame> frames_;
    std::vector<klcrash_report_thread> threads_;
    klcrash_report_contents contents_{};
};

void BM_DecodeOneMebibyteReport(benchmark::State& state) {
    const std::vector<uint8_t> bytes = LargeReport().encoded();
    for (auto _ : state) {
        KLCrashError error;
        std::unique_ptr<KLCrashReport> report = KLCrashReport::fromData(bytes, &error);
        if (!report) {
            state.SkipWithError(error.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(report);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["report_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeOneMebibyteReport)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
