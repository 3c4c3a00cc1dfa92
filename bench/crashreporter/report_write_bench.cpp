// Crash-to-file latency of the report writer with 1, 16, 64 and 200 threads to stop and unwind
// (and how many of them the report shows with frames), the same with one more thread that blocks
// every signal as GLib's main-context thread does (also with the descriptor table full), the
// writer's stack high-water mark when it runs on an alternate signal stack as a crash handler
// does, and how long preparing alternate stacks takes when such a thread exists. Qt's libraries
// are loaded first so that the process has the images of a real desktop program (about 80).

#include "bench/crashreporter/report_threads.h"
#include "crashreporter/platform/alt_stack.h"
#include "crashreporter/platform/futex.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/platform/spare_descriptor.h"
#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/report/log_writer.h"
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/thread/thread_capture.h"
#include "tests/crashreporter/support/full_descriptor_table.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace {

class ParkedThreads {
public:
    /// silent: the threads block every signal first.
    explicit ParkedThreads(int count, bool silent = false) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, silent] {
                if (silent) {
                    sigset_t all;
                    sigfillset(&all);
                    pthread_sigmask(SIG_BLOCK, &all, nullptr);
                }
                while (release_.load() == 0)
                    klcrash::platform::futex_wait(release_, 0);
            });
        }
    }
    ~ParkedThreads() {
        release_ = 1;
        klcrash::platform::futex_wake_all(release_);
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    std::atomic<uint32_t> release_{0};
    std::vector<std::thread> threads_;
};

struct Setup {
    Setup() {
        for (const char* name :
             {"libQt6Widgets.so.6", "libQt6Network.so.6", "libQt6DBus.so.6", "libQt6XcbQpa.so.6",
              "libQt6EglFsKmsGbmSupport.so.6", "libQt6Quick.so.6", "libQt6SvgWidgets.so.6"})
            dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        klcrash_thread_suspension_prepare();
        klcrash_spare_descriptor_reserve();
        klcrash_loaded_images_refresh();
        klcrash_log_writer_init(&writer, "com.example.bench", "1.0", nullptr,
                                KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL, false);
        fd = memfd_create("klcrash-bench", MFD_CLOEXEC);
    }
    klcrash_log_writer writer;
    int fd = -1;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

size_t image_count() {
    klcrash_async_image_list* list = klcrash_loaded_images();
    size_t count = 0;
    klcrash_async_image_list_set_reading(list, true);
    for (auto* image = klcrash_async_image_list_next(list, nullptr); image != nullptr;
         image = klcrash_async_image_list_next(list, image))
        ++count;
    klcrash_async_image_list_set_reading(list, false);
    return count;
}

klcrash_error_t write_report(const klcrash_async_thread_state* state) {
    Setup& s = setup();
    if (ftruncate(s.fd, 0) != 0 || lseek(s.fd, 0, SEEK_SET) != 0) {
        return KLCRASH_OUTPUT_ERR;
    }
    klcrash_async_file file;
    klcrash_async_file_init(&file, s.fd, 1 << 20);
    const klcrash_log_signal_info signal{SIGSEGV, 1, 0, false, 0, nullptr, 0};
    const klcrash_error_t result = klcrash_log_writer_write(
        &s.writer, klcrash_async_current_thread(), nullptr, klcrash_loaded_images(), &file, &signal, state);
    // A crash report leaves the other threads stopped; here they are let go after each write.
    klcrash_log_writer_release_threads(&s.writer);
    return result;
}

klcrash_error_t write_with_state(klcrash_async_thread_state* state, void*) {
    return write_report(state);
}

size_t threads_with_frames_written() {
    const int fd = setup().fd;
    std::vector<uint8_t> bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return 0;
    return threads_with_frames(bytes);
}

// full_table: the process has used up its descriptor table while the reports are written.
void crash_to_file(benchmark::State& state, int silent_threads, bool full_table = false) {
    setup();
    const ParkedThreads threads(static_cast<int>(state.range(0)));
    const ParkedThreads silent(silent_threads, true);
    std::optional<klcrash::test::FullDescriptorTable> table;
    if (full_table)
        table.emplace();
    for (auto _ : state)
        benchmark::DoNotOptimize(klcrash_async_thread_state_current(write_with_state, nullptr));
    table.reset();
    state.counters["images"] = static_cast<double>(image_count());
    state.counters["report_bytes"] = static_cast<double>(lseek(setup().fd, 0, SEEK_END));
    state.counters["threads_with_frames"] = static_cast<double>(threads_with_frames_written());
}

void BM_CrashToFile(benchmark::State& state) {
    crash_to_file(state, 0);
}
BENCHMARK(BM_CrashToFile)->Arg(1)->Arg(16)->Arg(64)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The thread that blocks every signal costs its share of the writer's budget, once.
void BM_CrashToFileWithASignalBlockingThread(benchmark::State& state) {
    crash_to_file(state, 1);
}
BENCHMARK(BM_CrashToFileWithASignalBlockingThread)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with no descriptor free: the thread's /proc status is read through the spare.
void BM_CrashToFileWithASignalBlockingThreadAndAFullTable(benchmark::State& state) {
    crash_to_file(state, 1, true);
}
BENCHMARK(BM_CrashToFileWithASignalBlockingThreadAndAFullTable)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The writer runs in a handler on a fresh alternate stack filled with a pattern; the deepest
// byte that no longer holds it is the high-water mark.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr unsigned char kPattern = 0xa5;

void write_in_handler(int, siginfo_t*, void* uap) {
    klcrash_async_thread_state state;
    klcrash_async_thread_state_from_mcontext(&state, static_cast<const ucontext_t*>(uap));
    write_report(&state);
}

size_t writer_stack_high_water() {
    auto* stack = static_cast<unsigned char*>(
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::fill(stack, stack + kAltStackSize, kPattern);
    stack_t alt{};
    stack_t previous{};
    alt.ss_sp = stack;
    alt.ss_size = kAltStackSize;
    sigaltstack(&alt, &previous);
    struct sigaction action {};
    struct sigaction previous_action {};
    action.sa_sigaction = write_in_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGUSR1, &action, &previous_action);
    raise(SIGUSR1);
    sigaction(SIGUSR1, &previous_action, nullptr);
    sigaltstack(&previous, nullptr);
    size_t untouched = 0;
    while (untouched < kAltStackSize && stack[untouched] == kPattern)
        ++untouched;
    munmap(stack, kAltStackSize);
    return kAltStackSize - untouched;
}

void BM_WriterStackHighWater(benchmark::State& state) {
    setup();
    const ParkedThreads threads(16);
    size_t high_water = 0;
    for (auto _ : state)
        high_water = std::max(high_water, writer_stack_high_water());
    state.counters["stack_bytes"] = static_cast<double>(high_water);
}
BENCHMARK(BM_WriterStackHighWater)->Iterations(5)->Unit(benchmark::kMillisecond);

// Alternate stacks are prepared once per process, so this runs once: with 16 threads that
// answer and one that blocks every signal, which is not waited for.
void BM_AltStacksEnableWithASignalBlockingThread(benchmark::State& state) {
    const ParkedThreads threads(16);
    const ParkedThreads silent(1, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(klcrash_alt_stacks_enable());
}
BENCHMARK(BM_AltStacksEnableWithASignalBlockingThread)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
