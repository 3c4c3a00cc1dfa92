// Live reports written by the report writer from the calling thread while worker threads are
// parked in a known function, decoded by the reader.

#include "crashreporter/report/log_writer.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/thread/thread_capture.h"
#include "tests/crashreporter/support/readelf_build_id.h"
#include "tests/crashreporter/support/report_file.h"
#include "tests/crashreporter/support/sanitizer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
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

    std::unique_ptr<KLCrashReport> writeReport(int signo = SIGTRAP, int code = 0) {
        const int fd = memfd_create("klcrash-writer", MFD_CLOEXEC);
        LiveWriteJob job{&writer_, {signo, code, 0x1234, false, 0, nullptr, 0}, fd, KLCRASH_EUNKNOWN};
        log_writer_test_request(&job);
        EXPECT_EQ(job.result, KLCRASH_ESUCCESS);
        std::string error;
        auto report = load_report_fd(fd, &error);
        EXPECT_NE(report, nullptr) << error;
        close(fd);
        return report;
    }

    klcrash_log_writer writer_;
};

// Worker threads parked in log_writer_test_park until the pool goes away.
class ParkedWorkers {
public:
    explicit ParkedWorkers(int count) {
        EXPECT_EQ(pipe2(release_, O_CLOEXEC), 0);
        for (int i = 0; i < count; ++i)
            threads_.emplace_back(log_writer_test_park, release_[0]);
    }
    ~ParkedWorkers() {
        close(release_[1]);
        for (std::thread& thread : threads_)
            thread.join();
        close(release_[0]);
    }

private:
    int release_[2] = {-1, -1};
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
