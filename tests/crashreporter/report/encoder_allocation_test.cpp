// Proves that writing a report allocates nothing: this program puts its own malloc family in
// front of the C library's and counts the calls made while an encode runs. Sanitizer builds
// interpose malloc themselves, so there the test is skipped.

#include "crashreporter/platform/futex.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/report/log_writer.h"
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/thread/thread_capture.h"
#include "tests/crashreporter/report/report_samples.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KLCRASH_TEST_COUNTS_ALLOCATIONS 0
#else
// Defined as 0 or 1 in either case, so that it serves both the preprocessor and the plain if at
// the top of each test.
#define KLCRASH_TEST_COUNTS_ALLOCATIONS 1
#endif

namespace {

// Shared by all threads: while this is set, an allocation made by any thread counts, not just one
// made by the thread that set it.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

}  // namespace

#if KLCRASH_TEST_COUNTS_ALLOCATIONS
namespace {

// Runs inside malloc itself, so it must not allocate: that would call malloc again without end.
// Two atomics are all it touches.
void count() {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
// The C library's own entry points. The replacements below must forward to these, as calling the
// public names would lead back to themselves. free is not replaced, since the blocks still come
// from the C library's heap.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* pointer, size_t size) {
    count();
    return __libc_realloc(pointer, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
    count();
    *result = __libc_memalign(alignment, size);
    // Failure is told by the return value here, unlike in the functions above, which return a null
    // pointer.
    return *result != nullptr ? 0 : 12;  // ENOMEM
}
}
#endif

namespace klcrash::test {
namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture and get their data
// through context. Whatever a test prepares before this call or checks after it is not counted.
int allocationsDuring(void (*work)(void*), void* context) {
    allocations = 0;
    counting = true;
    work(context);
    counting = false;
    return allocations.load();
}

TEST(EncoderAllocations, AWholeReportIsWrittenWithoutTouchingTheHeap) {
    if (!KLCRASH_TEST_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";

    // The counter sees an ordinary allocation, so a zero below means something. The pointer goes
    // through a volatile, or the optimiser removes the allocation altogether.
    EXPECT_GT(allocationsDuring(
                  [](void*) {
                      static int* volatile kept;
                      kept = new int(1);
                      delete kept;
                  },
                  nullptr),
              0);

    SampleReport sample;
    // Gives the second thread 400 frames with a symbol each, so that a long stack is encoded too.
    // The resize allocates, so it comes before the counting.
    sample.threads[1].frames.resize(400, {0x1000, true, {textOf(sample.mainSymbol), 0x1000}});
    const int fd = memfd_create("klcrash-alloc", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    klcrash_async_file file;
    klcrash_async_file_init(&file, fd, 1 << 20);
    struct Job {
        SampleReport* sample;
        klcrash_async_file* file;
    } job{&sample, &file};
    const int during = allocationsDuring(
        [](void* context) {
            auto* j = static_cast<Job*>(context);
            klcrash_report_encoder encoder;
            klcrash_report_encoder_init(&encoder, j->file, klcrash_report_default_thread_reserve);
            encodeSample(&encoder, *j->sample);
            // Flushed inside the counted work, so that writing out buffered bytes is measured too
            // and the size check below sees the whole report.
            klcrash_async_file_flush(j->file);
        },
        &job);
    EXPECT_EQ(during, 0);
    // Seeking to the end returns the file's size. Without this check, an encode that wrote nothing
    // would pass with zero allocations.
    EXPECT_GT(lseek(fd, 0, SEEK_END), 1000);
    close(fd);
}

// The result starts as KLCRASH_EUNKNOWN, so a callback that never ran shows up as a failure
// instead of as a clean count of zero.
struct WriterJob {
    klcrash_log_writer* writer;
    klcrash_async_file* file;
    klcrash_error_t result;
};

klcrash_error_t write_from_here(klcrash_async_thread_state* state, void* context) {
    auto* job = static_cast<WriterJob*>(context);
    const klcrash_log_signal_info signal{SIGSEGV, 1, 0, false, 0, nullptr, 0};
    job->result = klcrash_log_writer_write(job->writer, klcrash_async_current_thread(), nullptr,
                                           klcrash_loaded_images(), job->file, &signal, state);
    return job->result;
}

TEST(EncoderAllocations, TheReportWriterStopsThreadsAndWritesWithoutTouchingTheHeap) {
    if (!KLCRASH_TEST_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";
    ASSERT_TRUE(klcrash_thread_suspension_prepare());
    // The result is dropped: the call is made ahead of the counting because write_from_here makes
    // it again while allocations are counted.
    klcrash_loaded_images();
    klcrash_log_writer writer;
    ASSERT_EQ(klcrash_log_writer_init(&writer, "app", "1", nullptr, KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL, false),
              KLCRASH_ESUCCESS);
    const uint8_t custom[] = {1, 2, 3};
    // The custom data and the exception are set before the counting starts, so what the setters
    // allocate is not charged to the write.
    klcrash_log_writer_set_custom_data(&writer, custom, sizeof custom);
    klcrash_log_writer_set_exception(&writer, "std::logic_error", "reason", {0x1000, 0x2000});
    std::atomic<uint32_t> release{0};
    // Gives the writer a second thread to stop. The loop checks the value again after each return
    // from the wait, which may come without a wake.
    std::thread worker([&] {
        while (release.load() == 0)
            klcrash::platform::futex_wait(release, 0);
    });

    const int fd = memfd_create("klcrash-writer-alloc", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    klcrash_async_file file;
    klcrash_async_file_init(&file, fd, 1 << 20);
    WriterJob job{&writer, &file, KLCRASH_EUNKNOWN};
    const int during = allocationsDuring(
        [](void* context) { klcrash_async_thread_state_current(write_from_here, context); }, &job);

    // A crash report leaves the other threads stopped until they are let go.
    klcrash_log_writer_release_threads(&writer);
    // Stored before the wake: a worker woken while the value was still 0 would go back to waiting,
    // and the join would never return.
    release = 1;
    klcrash::platform::futex_wake_all(release);
    worker.join();
    EXPECT_EQ(job.result, KLCRASH_ESUCCESS);
    EXPECT_EQ(during, 0);
    EXPECT_GT(lseek(fd, 0, SEEK_END), 1000);
    close(fd);
    klcrash_log_writer_free(&writer);
}

}  // namespace
}  // namespace klcrash::test
