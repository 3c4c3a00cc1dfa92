// Proves that writing a report allocates nothing: this program puts its own malloc family in
// front of the C library's and counts the calls made while an encode runs. Sanitizer builds
// interpose malloc themselves, so there the test is skipped.

#include "tests/crashreporter/report/report_samples.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <memory>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KLCRASH_TEST_COUNTS_ALLOCATIONS 0
#else
#define KLCRASH_TEST_COUNTS_ALLOCATIONS 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

}  // namespace

#if KLCRASH_TEST_COUNTS_ALLOCATIONS
namespace {

void count() {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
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
    return *result != nullptr ? 0 : 12;  // ENOMEM
}
}
#endif

namespace klcrash::test {
namespace {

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

    // The counter sees an ordinary allocation, so a zero below means something.
    EXPECT_GT(allocationsDuring([](void*) { std::make_unique<int>(1).reset(); }, nullptr), 0);

    SampleReport sample;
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
            klcrash_async_file_flush(j->file);
        },
        &job);
    EXPECT_EQ(during, 0);
    EXPECT_GT(lseek(fd, 0, SEEK_END), 1000);
    close(fd);
}

}  // namespace
}  // namespace klcrash::test
