// Crash-to-file latency of the report writer with 1, 16 and 64 threads to stop and unwind, and
// the writer's stack high-water mark when it runs on an alternate signal stack as a crash
// handler does. Qt's libraries are loaded first so that the process has the images of a real
// desktop program (about 80).

#include "crashreporter/platform/futex.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/report/log_writer.h"
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/thread/thread_capture.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

class ParkedThreads {
public:
    explicit ParkedThreads(int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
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
    ftruncate(s.fd, 0);
    lseek(s.fd, 0, SEEK_SET);
    klcrash_async_file file;
    klcrash_async_file_init(&file, s.fd, 1 << 20);
    const klcrash_log_signal_info signal{SIGSEGV, 1, 0, false, 0, nullptr, 0};
    return klcrash_log_writer_write(&s.writer, klcrash_async_current_thread(), nullptr,
                                    klcrash_loaded_images(), &file, &signal, state);
}

klcrash_error_t write_with_state(klcrash_async_thread_state* state, void*) {
    return write_report(state);
}

void BM_CrashToFile(benchmark::State& state) {
    setup();
    const ParkedThreads threads(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(klcrash_async_thread_state_current(write_with_state, nullptr));
    state.counters["images"] = static_cast<double>(image_count());
    state.counters["report_bytes"] = static_cast<double>(lseek(setup().fd, 0, SEEK_END));
}
BENCHMARK(BM_CrashToFile)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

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

}  // namespace

BENCHMARK_MAIN();
