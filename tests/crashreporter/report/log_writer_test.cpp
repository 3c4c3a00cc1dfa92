// Live reports written by the report writer from the calling thread while worker threads are
// parked in a known function, decoded by the reader.

#include "crashreporter/report/log_writer.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/report/frame_sources.h"
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/thread/thread_capture.h"
#include "tests/crashreporter/support/readelf_build_id.h"
#include "tests/crashreporter/support/report_file.h"
#include "tests/crashreporter/support/sanitizer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

extern "C" {

// Blocks in read() until the pipe's write end closes. A blocking call the thread sanitizer knows,
// so that under it too the suspension signal reaches the thread at once.
__attribute__((noinline)) void log_writer_test_park(int release_fd) {
    char byte = 0;
    while (read(release_fd, &byte, 1) < 0) {
    }
    __asm__ volatile("");
}

struct LiveWriteJob {
    klcrash_log_writer* writer;
    klcrash_log_signal_info signal;
    int fd;
    klcrash_error_t result;
};

klcrash_error_t log_writer_test_write_with_state(klcrash_async_thread_state* state, void* context) {
    auto* job = static_cast<LiveWriteJob*>(context);
    klcrash_async_file file;
    klcrash_async_file_init(&file, job->fd, 1 << 20);
    job->result = klcrash_log_writer_write(job->writer, klcrash_async_current_thread(), nullptr,
                                           klcrash_loaded_images(), &file, &job->signal, state);
    return job->result;
}

__attribute__((noinline)) klcrash_error_t log_writer_test_request(LiveWriteJob* job) {
    const klcrash_error_t result = klcrash_async_thread_state_current(log_writer_test_write_with_state, job);
    __asm__ volatile("");
    return result;
}
}

// A chain of distinct functions, each a frame of its own (its own constant, and work left after
// the call), with the request at its bottom.
template <int Depth>
__attribute__((noinline)) klcrash_error_t log_writer_test_request_below(LiveWriteJob* job) {
    const klcrash_error_t result = log_writer_test_request_below<Depth - 1>(job);
    __asm__ volatile("" ::"r"(Depth));
    return result;
}

template <>
__attribute__((noinline)) klcrash_error_t log_writer_test_request_below<0>(LiveWriteJob* job) {
    return log_writer_test_request(job);
}

namespace klcrash::test {
namespace {

class LogWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(klcrash_thread_suspension_prepare());
        ASSERT_EQ(klcrash_log_writer_init(&writer_, "com.example.writer", "1.2", nullptr,
                                          KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL, true),
                  KLCRASH_ESUCCESS);
    }
    void TearDown() override { klcrash_log_writer_free(&writer_); }

    using Request = klcrash_error_t (*)(LiveWriteJob*);

    std::unique_ptr<KLCrashReport> writeReport(int signo = SIGTRAP, int code = 0,
                                               Request request = log_writer_test_request) {
        const int fd = memfd_create("klcrash-writer", MFD_CLOEXEC);
        LiveWriteJob job{&writer_, {signo, code, 0x1234, false, 0, nullptr, 0}, fd, KLCRASH_EUNKNOWN};
        request(&job);
        EXPECT_EQ(job.result, KLCRASH_ESUCCESS);
        std::string error;
        auto report = load_report_fd(fd, &error);
        EXPECT_NE(report, nullptr) << error;
        close(fd);
        return report;
    }

    klcrash_log_writer writer_;
};

// Worker threads parked in log_writer_test_park until the pool goes away. The pool is made once
// every worker waits in its read, so that each report finds the same stacks.
class ParkedWorkers {
public:
    explicit ParkedWorkers(int count) : tids_(static_cast<size_t>(count)) {
        EXPECT_EQ(pipe2(release_, O_CLOEXEC), 0);
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, i] {
                tids_[static_cast<size_t>(i)] = gettid();
                started_.fetch_add(1);
                log_writer_test_park(release_[0]);
            });
        }
        while (started_.load() < count)
            std::this_thread::yield();
        for (pid_t tid : tids_) {
            while (!waits_in_read(tid))
                std::this_thread::yield();
        }
    }
    ~ParkedWorkers() {
        close(release_[1]);
        for (std::thread& thread : threads_)
            thread.join();
        close(release_[0]);
    }

private:
    static bool waits_in_read(pid_t tid) {
        std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        return call >> number && number == SYS_read;
    }

    int release_[2] = {-1, -1};
    std::vector<pid_t> tids_;
    std::atomic<int> started_{0};
    std::vector<std::thread> threads_;
};

TEST_F(LogWriterTest, TheCallingThreadComesFirstWithRegistersAndEveryWorkerFollows) {
    const ParkedWorkers workers(3);
    const auto report = writeReport();
    ASSERT_NE(report, nullptr);

    const auto& threads = report->threads();
    ASSERT_GE(threads.size(), 4u);
    EXPECT_TRUE(threads[0].crashed());
    EXPECT_EQ(threads[0].threadNumber(), 0);
    EXPECT_FALSE(threads[0].registers().empty());
    EXPECT_TRUE(names_in_order(frame_names(threads[0]), {"log_writer_test_request", "main"}))
        << ::testing::PrintToString(frame_names(threads[0]));
    int parked = 0;
    for (size_t i = 1; i < threads.size(); ++i) {
        EXPECT_FALSE(threads[i].crashed());
        EXPECT_TRUE(threads[i].registers().empty());
        const auto names = frame_names(threads[i]);
        parked += std::count(names.begin(), names.end(), "log_writer_test_park") > 0 ? 1 : 0;
    }
    if (!kSanitizerRelaysSignals) {
        EXPECT_EQ(parked, 3);
    }
    EXPECT_TRUE(report->signalInfo().name() == "SIGTRAP");
    EXPECT_EQ(report->signalInfo().address(), 0x1234u);
    EXPECT_EQ(report->applicationInfo().applicationIdentifier(), "com.example.writer");
    ASSERT_TRUE(report->processInfo().has_value());
    EXPECT_EQ(report->processInfo()->processID(), static_cast<uint64_t>(getpid()));
}

TEST_F(LogWriterTest, ImagesCarryTheirBuildIds) {
    const auto report = writeReport();
    ASSERT_NE(report, nullptr);
    char path[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
    const std::string expected = readelf_build_id(path);
    ASSERT_FALSE(expected.empty());
    int found = 0;
    for (const auto& image : report->images()) {
        if (image.imageName() == path) {
            ++found;
            EXPECT_EQ(image.imageUUID().value_or(""), expected);
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_GT(report->images().size(), 3u);
}

TEST_F(LogWriterTest, WhenThreadsCannotBeListedTheCallingThreadIsStillWritten) {
    const ParkedWorkers workers(2);
    // Another suspension holds the thread list, so this write cannot list or stop anyone.
    klcrash_thread_list* held = klcrash_threads_suspend(0, 0);
    ASSERT_NE(held, nullptr);
    const auto report = writeReport();
    klcrash_threads_resume(held);
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->threads().size(), 1u);
    EXPECT_TRUE(report->threads()[0].crashed());
    EXPECT_FALSE(report->threads()[0].stackFrames().empty());
}

TEST_F(LogWriterTest, SignalsAndCodesWithoutNamesAreWrittenAsNumbers) {
    struct Case {
        int signo;
        int code;
        const char* name;
        const char* code_name;
    };
    for (const Case& c : {Case{99, 7, "#99", "#7"}, Case{SIGSEGV, SEGV_MAPERR, "SIGSEGV", "SEGV_MAPERR"},
                          Case{SIGBUS, 1234, "SIGBUS", "#1234"}}) {
        const auto report = writeReport(c.signo, c.code);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->signalInfo().name(), c.name);
        EXPECT_EQ(report->signalInfo().code(), c.code_name);
    }
}

TEST_F(LogWriterTest, WithoutASymbolStrategyNoFrameIsNamed) {
    writer_.symbol_strategy = KLCRASH_ASYNC_SYMBOL_STRATEGY_NONE;
    const auto report = writeReport();
    ASSERT_NE(report, nullptr);
    for (const auto& thread : report->threads()) {
        for (const auto& frame : thread.stackFrames())
            EXPECT_FALSE(frame.symbolInfo().has_value());
    }
}

TEST_F(LogWriterTest, CustomDataIsWrittenUntilItIsCleared) {
    const uint8_t data[] = {1, 2, 3, 0, 5};
    klcrash_log_writer_set_custom_data(&writer_, data, sizeof data);
    auto report = writeReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->customData(), std::vector<uint8_t>(std::begin(data), std::end(data)));

    klcrash_log_writer_set_custom_data(&writer_, nullptr, 0);
    report = writeReport();
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(report->customData().has_value());
}

TEST_F(LogWriterTest, AnExceptionKeepsItsFirst512ReturnAddresses) {
    std::vector<uint64_t> addresses(600);
    for (size_t i = 0; i < addresses.size(); ++i)
        addresses[i] = 0x1000 + i;
    klcrash_log_writer_set_exception(&writer_, "std::runtime_error", "went wrong", addresses);
    const auto report = writeReport();
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(report->exceptionInfo().has_value());
    EXPECT_EQ(report->exceptionInfo()->exceptionName(), "std::runtime_error");
    EXPECT_EQ(report->exceptionInfo()->exceptionReason(), "went wrong");
    ASSERT_TRUE(report->exceptionInfo()->stackFrames().has_value());
    const auto& frames = *report->exceptionInfo()->stackFrames();
    ASSERT_EQ(frames.size(), 512u);
    EXPECT_EQ(frames.back().instructionPointer(), 0x1000u + 511);
}

// Each thread's frames as PCs and names.
std::vector<std::vector<std::pair<uint64_t, std::string>>> frames_of(const KLCrashReport& report) {
    std::vector<std::vector<std::pair<uint64_t, std::string>>> threads;
    for (const auto& thread : report.threads()) {
        threads.emplace_back();
        for (const auto& frame : thread.stackFrames())
            threads.back().emplace_back(frame.instructionPointer(),
                                        frame.symbolInfo() ? frame.symbolInfo()->symbolName() : "");
    }
    return threads;
}

// The writer keeps each PC's unwind row and name for later frames and threads. Its report is
// the one it writes without keeping anything: for many workers with the same stack, and for a
// calling thread with more distinct frames than it keeps rows or names for, so that rows and
// names are replaced while it walks.
TEST_F(LogWriterTest, KeepingRowsAndNamesChangesNoFrame) {
    constexpr int kDistinctFrames = 300;
    static_assert(kDistinctFrames > decltype(klcrash_frame_source_cache::names)::capacity);
    static_assert(kDistinctFrames > decltype(klcrash_async_unwind_cache::rows)::capacity);
    const ParkedWorkers workers(16);
    klcrash_frame_source_cache* const kept = writer_.frame_cache;
    ASSERT_NE(kept, nullptr);
    std::vector<std::unique_ptr<KLCrashReport>> reports;
    for (klcrash_frame_source_cache* cache : {kept, static_cast<klcrash_frame_source_cache*>(nullptr)}) {
        writer_.frame_cache = cache;
        reports.push_back(writeReport(SIGTRAP, 0, log_writer_test_request_below<kDistinctFrames>));
        ASSERT_NE(reports.back(), nullptr);
    }
    writer_.frame_cache = kept;

    const auto with_cache = frames_of(*reports[0]);
    const auto without = frames_of(*reports[1]);
    ASSERT_EQ(with_cache.size(), without.size());
    ASSERT_GT(with_cache[0].size(), static_cast<size_t>(kDistinctFrames));
    EXPECT_EQ(with_cache[0], without[0]);
    // Stopped threads show the sanitizer's frames when it relays the signal, and where it
    // stopped them may differ from one report to the next.
    if (kSanitizerRelaysSignals)
        return;
    // A worker that a busy machine kept from stopping in time has no registers, so no frames;
    // every stopped one has at least its first.
    for (size_t i = 1; i < with_cache.size(); ++i) {
        if (!with_cache[i].empty() && !without[i].empty()) {
            EXPECT_EQ(with_cache[i], without[i]) << "thread " << i;
        }
    }
}

TEST(LogWriterCustomData, ReplacingItWhileWritesReadItNeverHandsOutAFreedBuffer) {
    klcrash_log_writer writer;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            writer.custom_data_readers.fetch_add(1);
            if (const auto* data = writer.custom_data.load()) {
                // A freed buffer would not hold its own length in its first byte.
                EXPECT_EQ(data->bytes.front(), data->bytes.size());
            }
            writer.custom_data_readers.fetch_sub(1);
        }
    });
    for (uint8_t length = 1; length < 200; ++length) {
        const std::vector<uint8_t> bytes(length, length);
        klcrash_log_writer_set_custom_data(&writer, bytes.data(), bytes.size());
    }
    done = true;
    reader.join();
    klcrash_log_writer_free(&writer);
}

}  // namespace
}  // namespace klcrash::test
