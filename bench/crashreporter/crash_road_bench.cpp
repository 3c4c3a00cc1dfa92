// The reporter on the road a real fault takes, in a child process per run (enabling is once per
// process): what a fault an earlier handler repairs costs, with the reporter on either road and
// without it, and how long a crash with 200 threads takes from the fault to the report in place.

#include "bench/crashreporter/report_threads.h"
#include "crashreporter/platform/futex.h"
#include "crashreporter/reporter/crash_reporter.h"
#include "tests/crashreporter/support/temporary_directory.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Road { none, signals, exception_server };

constexpr unsigned kHangGuardSeconds = 60;

int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

KLCrashReporter reporter_in(const std::string& folder, Road road) {
    const uint64_t type = road == Road::exception_server ? KLCrashReporterConfig::SignalHandlerTypeMach
                                                         : KLCrashReporterConfig::SignalHandlerTypeBSD;
    return KLCrashReporter("com.example.bench", "1", std::nullopt,
                           KLCrashReporterConfig(type, 1, false, folder));
}

// In a child: no core files, and a hang ends in SIGALRM.
void become_bench_child() {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    alarm(kHangGuardSeconds);
}

void enable_or_exit(KLCrashReporter& reporter) {
    KLCrashError error;
    if (!reporter.enableCrashReporter(&error)) {
        std::fprintf(stderr, "enable failed: %s\n", error.message.c_str());
        _exit(3);
    }
}

// Threads that sleep in read() until the process ends.
void park_threads(int count) {
    static int park[2] = {-1, -1};
    static std::atomic<uint32_t> parked{0};
    if (park[0] < 0 && pipe(park) != 0)
        _exit(4);
    for (int i = 0; i < count; ++i) {
        std::thread([] {
            parked.fetch_add(1);
            klcrash::platform::futex_wake_all(parked);
            char byte = 0;
            while (read(park[0], &byte, 1) <= 0) {
            }
        }).detach();
    }
    for (uint32_t seen; (seen = parked.load()) < static_cast<uint32_t>(count);)
        klcrash::platform::futex_wait(parked, seen);
}

// --- A fault an earlier handler repairs ---

void* guarded_page = nullptr;

void make_page_writable(int, siginfo_t*, void*) {
    mprotect(guarded_page, 4096, PROT_READ | PROT_WRITE);
}

// The child: the earlier handler goes in first, then the reporter, as in a process whose runtime
// repairs faults; four threads park. Each request is one repaired fault, timed around the write
// alone; the answer is the nanoseconds it took.
[[noreturn]] void serve_repaired_faults(Road road, const std::string& folder, int requests, int answers) {
    become_bench_child();
    guarded_page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    struct sigaction repair {};
    repair.sa_sigaction = make_page_writable;
    repair.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &repair, nullptr);
    KLCrashReporter reporter = reporter_in(folder, road);
    if (road != Road::none)
        enable_or_exit(reporter);
    park_threads(4);
    for (char request = 0; read(requests, &request, 1) == 1 && request != 0;) {
        mprotect(guarded_page, 4096, PROT_NONE);
        const int64_t start = now_ns();
        *static_cast<volatile int*>(guarded_page) = 1;
        const int64_t took = now_ns() - start;
        if (write(answers, &took, sizeof took) != sizeof took)
            _exit(5);
    }
    _exit(0);
}

void BM_RepairedFault(benchmark::State& state, Road road) {
    const klcrash::test::TemporaryDirectory folder;
    int requests[2];
    int answers[2];
    if (pipe(requests) != 0 || pipe(answers) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    const pid_t child = fork();
    if (child == 0)
        serve_repaired_faults(road, folder.path(), requests[0], answers[1]);
    for (auto _ : state) {
        const char request = 1;
        int64_t took = 0;
        if (write(requests[1], &request, 1) != 1 || read(answers[0], &took, sizeof took) != sizeof took) {
            state.SkipWithError("the child ended");
            break;
        }
        state.SetIterationTime(static_cast<double>(took) / 1e9);
    }
    const char quit = 0;
    if (write(requests[1], &quit, 1) == 1)
        waitpid(child, nullptr, 0);
    for (int fd : {requests[0], requests[1], answers[0], answers[1]})
        close(fd);
    state.counters["reports_left"] =
        std::filesystem::exists(reporter_in(folder.path(), road).crashReportPath());
}
BENCHMARK_CAPTURE(BM_RepairedFault, without_reporter, Road::none)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RepairedFault, signals, Road::signals)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RepairedFault, exception_server, Road::exception_server)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// --- A crash, from the fault to the report in place ---

// Shared with the child: when it faulted, and when its report was in place.
struct CrashTimes {
    std::atomic<int64_t> fault_ns;
    std::atomic<int64_t> reported_ns;
};
CrashTimes* crash_times = nullptr;
int* volatile null_target = nullptr;

// The post-crash callback runs once the report is in place.
void note_report_written(siginfo_t*, void*, void*) {
    crash_times->reported_ns.store(now_ns());
}

[[noreturn]] void crash_with_threads(Road road, const std::string& folder, int threads) {
    become_bench_child();
    KLCrashReporter reporter = reporter_in(folder, road);
    KLCrashError error;
    reporter.setCrashCallbacks({0, nullptr, note_report_written}, &error);
    enable_or_exit(reporter);
    park_threads(threads);
    crash_times->fault_ns.store(now_ns());
    *null_target = 1;
    _exit(6);
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void BM_CrashToReport(benchmark::State& state, Road road) {
    const auto threads = static_cast<int>(state.range(0));
    crash_times = static_cast<CrashTimes*>(
        mmap(nullptr, sizeof(CrashTimes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    size_t with_frames = 0;
    for (auto _ : state) {
        const klcrash::test::TemporaryDirectory folder;
        crash_times->fault_ns.store(0);
        crash_times->reported_ns.store(0);
        const pid_t child = fork();
        if (child == 0)
            crash_with_threads(road, folder.path(), threads);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGSEGV || crash_times->reported_ns.load() == 0) {
            state.SkipWithError("no report");
            break;
        }
        state.SetIterationTime(static_cast<double>(crash_times->reported_ns - crash_times->fault_ns) / 1e9);
        with_frames = threads_with_frames(file_bytes(reporter_in(folder.path(), road).crashReportPath()));
    }
    munmap(crash_times, sizeof(CrashTimes));
    state.counters["threads_with_frames"] = static_cast<double>(with_frames);
}
BENCHMARK_CAPTURE(BM_CrashToReport, signals, Road::signals)
    ->Arg(200)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CrashToReport, exception_server, Road::exception_server)
    ->Arg(200)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
