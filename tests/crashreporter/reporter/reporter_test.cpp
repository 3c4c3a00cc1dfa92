// The reporter object in this process: its paths, the pending report, live reports, and the one
// enable a process gets. Crashes are in crash_matrix_test.cpp.

#include "crashreporter/report/report_format.h"
#include "crashreporter/reporter/crash_reporter.h"
#include "tests/crashreporter/support/report_file.h"
#include "tests/crashreporter/support/sanitizer.h"
#include "tests/crashreporter/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace klcrash::test {
namespace {

// The tests vary only the base path. Those that store a report pass a temporary directory. Those
// that just compute paths or make live reports pass a fixed path that does not have to exist.
KLCrashReporterConfig config_at(const std::string& base) {
    return KLCrashReporterConfig(KLCrashReporterConfig::SignalHandlerTypeBSD, 1, false, base);
}

// The report info section comes first in every report we write: header, its tag (field 9), its
// length, then user_requested as field 1.
bool user_requested(const std::vector<uint8_t>& report) {
    // The size check comes first because it guards the read of index 11. Bytes 0 to 7 are the
    // header, and 0x4a at index 8 is field 9 with wire type 2 (9 * 8 + 2 = 74). Index 9 is taken
    // as a one-byte length, which holds for a section shorter than 128 bytes; a longer one would
    // shift what follows. 0x08 is field 1 as a varint, and its value 1 means true.
    return report.size() > 11 && report[8] == 0x4a && report[10] == 0x08 && report[11] == 1;
}

TEST(CrashReporterPaths, FollowTheBasePathOrTheUserCacheDirectory) {
    // Each slash in the application identifier becomes an underscore, so "com.example/app/x" stays
    // one directory level, "com.example_app_x". These are string checks; the test creates nothing
    // under /base.
    const KLCrashReporter based("com.example/app/x", "1", std::nullopt, config_at("/base"));
    EXPECT_EQ(based.crashReportDirectory(), "/base/com.kestrinlabs.crashreporter.data/com.example_app_x");
    EXPECT_EQ(based.crashReportPath(),
              "/base/com.kestrinlabs.crashreporter.data/com.example_app_x/live_report.klcrash");
    EXPECT_EQ(based.queuedCrashReportDirectory(),
              "/base/com.kestrinlabs.crashreporter.data/com.example_app_x/queued_reports");

    const char* saved = std::getenv("XDG_CACHE_HOME");
    // The value is copied before setenv runs, because changing the variable may invalidate the
    // pointer getenv returned. Afterwards that pointer serves just to tell whether the variable
    // was set.
    const std::string restore = saved != nullptr ? saved : "";
    setenv("XDG_CACHE_HOME", "/cache/home", 1);
    // A default configuration carries no base path, so the directory comes from the variable set
    // above.
    const KLCrashReporter cached("app", "1", std::nullopt, KLCrashReporterConfig());
    EXPECT_EQ(cached.crashReportDirectory(), "/cache/home/com.kestrinlabs.crashreporter.data/app");
    // A variable that was missing is removed rather than set to an empty string, so later tests in
    // this process see the environment they started with.
    saved != nullptr ? setenv("XDG_CACHE_HOME", restore.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
}

TEST(CrashReporterPendingReport, IsFoundLoadedAndPurged) {
    const TemporaryDirectory base;
    const KLCrashReporter reporter("app", "1", std::nullopt, config_at(base.path()));
    KLCrashError error;
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    EXPECT_FALSE(reporter.loadPendingCrashReportData(&error).has_value());
    // Purging when there is nothing to purge counts as a failure. The error object is shared with
    // the load above, so the code checked next is what remains after the purge.
    EXPECT_FALSE(reporter.purgePendingCrashReport(&error));
    EXPECT_EQ(error.code, KLCrashReporterErrorOperatingSystem);

    // The directory must exist before the next line, since an ofstream creates a file but not its
    // parent directories.
    ASSERT_TRUE(reporter.populateCrashReportDirectory(&error)) << error.message;
    // The temporary stream closes at the end of the statement, so the bytes are on file for the
    // calls below. They are no valid report: loading hands back raw bytes and leaves parsing to
    // KLCrashReport::fromData.
    std::ofstream(reporter.crashReportPath()) << "klcrash";
    EXPECT_TRUE(reporter.hasPendingCrashReport());
    EXPECT_EQ(reporter.loadPendingCrashReportData(&error),
              KLCrashReporter::Bytes({'k', 'l', 'c', 'r', 'a', 's', 'h'}));
    // Loading left the file in place, which is why there is still something to purge.
    EXPECT_TRUE(reporter.purgePendingCrashReport(&error));
    EXPECT_FALSE(reporter.hasPendingCrashReport());
}

// Taking the report moves it aside before it reads it: of two takes, one gets it, and the
// directory is left with nothing of it.
TEST(CrashReporterPendingReport, IsTakenOnceAndLeavesNothingBehind) {
    const TemporaryDirectory base;
    const KLCrashReporter reporter("app", "1", std::nullopt, config_at(base.path()));
    KLCrashError error;
    // With no directory yet, taking reports that there is no pending report, where purging in the
    // same state reports an operating system error.
    EXPECT_FALSE(reporter.takePendingCrashReportData(&error).has_value());
    EXPECT_EQ(error.code, KLCrashReporterErrorNoPendingReport) << error.message;

    ASSERT_TRUE(reporter.populateCrashReportDirectory(&error)) << error.message;
    std::ofstream(reporter.crashReportPath()) << "klcrash";
    EXPECT_EQ(reporter.takePendingCrashReportData(&error),
              KLCrashReporter::Bytes({'k', 'l', 'c', 'r', 'a', 's', 'h'}))
        << error.message;
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    std::vector<std::string> left;
    // Listing the whole directory also catches a moved-aside copy under whatever name it was
    // given; checking the report path alone would miss it.
    for (const auto& entry : std::filesystem::directory_iterator(reporter.crashReportDirectory()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"queued_reports"});
    // Cleared so that the code checked below comes from the second take and not from an earlier
    // call.
    error = {};
    EXPECT_FALSE(reporter.takePendingCrashReportData(&error).has_value());
    EXPECT_EQ(error.code, KLCrashReporterErrorNoPendingReport) << error.message;
}

TEST(CrashReporterPendingReport, IsReadOnlyUpToTheSizeAReportMayHave) {
    const TemporaryDirectory base;
    const KLCrashReporter reporter("app", "1", std::nullopt, config_at(base.path()));
    KLCrashError error;
    ASSERT_TRUE(reporter.populateCrashReportDirectory(&error)) << error.message;
    // truncate needs an existing file, so an empty one is made first.
    std::ofstream(reporter.crashReportPath()) << "";
    // Both sides of the limit are tried: exactly kMaxReportBytes is loaded in full, one byte more
    // is refused.
    for (const size_t size : {report::kMaxReportBytes, report::kMaxReportBytes + 1}) {
        SCOPED_TRACE(size);
        // Growing the file this way fills it with zero bytes without writing them out. The second
        // pass extends the same file by one byte.
        ASSERT_EQ(truncate(reporter.crashReportPath().c_str(), static_cast<off_t>(size)), 0);
        error = {};
        const auto bytes = reporter.loadPendingCrashReportData(&error);
        if (size <= report::kMaxReportBytes) {
            ASSERT_TRUE(bytes.has_value()) << error.message;
            EXPECT_EQ(bytes->size(), size);
        } else {
            EXPECT_FALSE(bytes.has_value());
            EXPECT_EQ(error.code, KLCrashReporterErrorCrashReportInvalid);
        }
    }
}

// Whatever lies at the pending report's path, the next launch reads it without waiting: a pipe
// there (which an open for reading waits on until something opens it for writing) or a folder is
// refused as no report. Should the read wait all the same, the test opens the pipe for writing
// once the guard runs out, which lets the read go on, and fails.
TEST(CrashReporterPendingReport, ThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // A passing run does not spend this time, because wait_for returns as soon as the result is
    // there.
    constexpr auto kHangGuard = std::chrono::seconds(60);
    struct Case {
        const char* name;
        bool (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
        {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const TemporaryDirectory base;
        const KLCrashReporter reporter("app", "1", std::nullopt, config_at(base.path()));
        KLCrashError error;
        ASSERT_TRUE(reporter.populateCrashReportDirectory(&error)) << error.message;
        ASSERT_TRUE(item.make(reporter.crashReportPath())) << errno;
        // The check for a pending report is true for a pipe or a folder too, so the refusal has to
        // come from the load itself.
        ASSERT_TRUE(reporter.hasPendingCrashReport());

        std::promise<std::optional<KLCrashReporter::Bytes>> loaded;
        std::future<std::optional<KLCrashReporter::Bytes>> result = loaded.get_future();
        // The load runs on its own thread so that the test can stop waiting for it. That thread
        // writes error, which is therefore read only after the join.
        std::thread reader([&] { loaded.set_value(reporter.loadPendingCrashReportData(&error)); });
        if (result.wait_for(kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << "the read waits on what lies at the path";
            // With O_NONBLOCK this open cannot hang in turn if no reader is there. Closing at once
            // gives a waiting reader end of file.
            close(open(reporter.crashReportPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        }
        reader.join();
        EXPECT_FALSE(result.get().has_value());
        EXPECT_EQ(error.code, KLCrashReporterErrorCrashReportInvalid) << error.message;
        // The folder may need rmdir where the purge does not remove it; either way the path must
        // be clear at the end.
        EXPECT_TRUE(reporter.purgePendingCrashReport(&error) ||
                    rmdir(reporter.crashReportPath().c_str()) == 0);
    }
}

TEST(CrashReporterLiveReport, IsUserRequestedWithSigtrapAndTheCustomData) {
    // The two versions differ so that the last check can tell the marketing version from the other
    // one.
    KLCrashReporter reporter("com.example.live", "2.0", "2.0.1", config_at("/nonexistent"));
    reporter.setCustomData(KLCrashReporter::Bytes{9, 8, 7});
    KLCrashError error;
    const auto bytes = reporter.generateLiveReport(&error);
    ASSERT_TRUE(bytes.has_value()) << error.message;
    EXPECT_TRUE(user_requested(*bytes));
    const auto report = KLCrashReport::fromData(*bytes, &error);
    ASSERT_NE(report, nullptr) << error.message;
    EXPECT_EQ(report->signalInfo().name(), "SIGTRAP");
    EXPECT_EQ(report->customData(), KLCrashReporter::Bytes({9, 8, 7}));
    // This must stop the test on failure, since the next line indexes the first thread, the one
    // marked as crashed.
    ASSERT_FALSE(report->threads().empty());
    EXPECT_TRUE(report->threads()[0].crashed());
    EXPECT_EQ(report->applicationInfo().applicationMarketingVersion(), "2.0.1");
}

TEST(CrashReporterLiveReport, CarriesTheExceptionItIsGiven) {
    const KLCrashReporter reporter("com.example.live", "2.0", std::nullopt, config_at("/nonexistent"));
    struct Case {
        std::exception_ptr exception;
        const char* name;  // null: the report has no exception
        const char* reason;
    };
    // A runtime_error gives its type name and its what() text. A thrown int has a type but no
    // text, so its reason is empty. A null pointer yields a report without an exception.
    const Case cases[] = {
        {std::make_exception_ptr(std::runtime_error("the sync went wrong")), "std::runtime_error",
         "the sync went wrong"},
        {std::make_exception_ptr(42), "int", ""},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "none");
        KLCrashError error;
        const auto bytes = reporter.generateLiveReportWithException(c.exception, &error);
        ASSERT_TRUE(bytes.has_value()) << error.message;
        const auto report = KLCrashReport::fromData(*bytes, &error);
        ASSERT_NE(report, nullptr) << error.message;
        EXPECT_EQ(report->signalInfo().name(), "SIGTRAP");
        // Checks presence both ways, and stops the test on a mismatch because the lines below
        // dereference the optional.
        ASSERT_EQ(report->exceptionInfo().has_value(), c.name != nullptr);
        if (c.name != nullptr) {
            EXPECT_EQ(report->exceptionInfo()->exceptionName(), c.name);
            EXPECT_EQ(report->exceptionInfo()->exceptionReason(), c.reason);
        }
    }
}

// Zero means that the worker has not started yet; a thread id is not zero.
std::atomic<pid_t> parked_worker{0};

// Blocks on a pipe until the test writes to it.
__attribute__((noinline)) void live_report_parked_worker(int fd) {
    // The id is stored from inside this function, so once the test sees it, the function is on the
    // worker's stack. Keeping it out of line gives it a frame of its own to look for.
    parked_worker.store(gettid());
    parked_worker.notify_all();
    char byte = 0;
    // A read interrupted by a signal returns -1 and is tried again, so the thread stays here until
    // a byte arrives or the pipe ends.
    while (read(fd, &byte, 1) < 0) {
    }
}

TEST(CrashReporterLiveReport, OfAnotherThreadStopsItReadsItAndLetsItRunOn) {
    const KLCrashReporter reporter("com.example.live", "2.0", std::nullopt, config_at("/nonexistent"));
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    std::thread worker(live_report_parked_worker, wake[0]);
    // Returns once the value is no longer 0, and at once if the worker stored its id before this
    // line.
    parked_worker.wait(0);
    KLCrashError error;
    const auto bytes =
        reporter.generateLiveReportWithThread(parked_worker.load(), std::make_exception_ptr(42), &error);
    // The worker is released before the report is checked. A failed ASSERT on the report would
    // leave the test while the thread was still joinable, and destroying such a std::thread ends
    // the process.
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    worker.join();
    close(wake[0]);
    close(wake[1]);

    ASSERT_TRUE(bytes.has_value()) << error.message;
    EXPECT_TRUE(user_requested(*bytes));
    const auto report = KLCrashReport::fromData(*bytes, &error);
    ASSERT_NE(report, nullptr) << error.message;
    EXPECT_EQ(report->exceptionInfo()->exceptionName(), "int");
    const auto& threads = report->threads();
    ASSERT_GE(threads.size(), 2u);
    EXPECT_TRUE(threads[0].crashed());
    // Searches for a part of the name, since a frame's name may carry more than the bare function
    // name.
    const auto holds = [](const KLCrashReportThreadInfo& thread, const std::string& part) {
        const std::vector<std::string> names = frame_names(thread);
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return name.find(part) != std::string::npos; });
    };
    // Where a sanitizer relays signals, the registers and frames of the stopped thread are not
    // checked; the rest of the test still applies.
    if (!kSanitizerRelaysSignals) {
        EXPECT_FALSE(threads[0].registers().empty());
        EXPECT_TRUE(holds(threads[0], "live_report_parked_worker"))
            << ::testing::PrintToString(frame_names(threads[0]));
    }
    // The calling thread is in the report too, as one that did not crash.
    EXPECT_TRUE(std::any_of(threads.begin() + 1, threads.end(), [&](const KLCrashReportThreadInfo& thread) {
        return holds(thread, "generateLiveReportWithThread");
    }));
}

TEST(CrashReporterLiveReport, OfAThreadOfAnotherProcessFails) {
    const KLCrashReporter reporter("com.example.live", "2.0", std::nullopt, config_at("/nonexistent"));
    KLCrashError error;
    // Process 1's main thread is never one of ours.
    EXPECT_FALSE(reporter.generateLiveReportWithThread(1, &error).has_value());
    EXPECT_EQ(error.code, KLCrashReporterErrorOperatingSystem);
    // ESRCH says that this process has no such thread.
    EXPECT_EQ(error.underlyingErrno, ESRCH);
}

TEST(CrashReporterShared, IsMadeOnceForTheProcessNameAndNeedsOne) {
    char* const name = program_invocation_short_name;
    char nameless[] = "";
    // The name is swapped for an empty one before the shared reporter is first made. Had an
    // earlier call in this process already made it, the throw expected here would not come.
    program_invocation_short_name = nameless;
    EXPECT_THROW(KLCrashReporter::sharedReporter(), std::runtime_error);
    // Restored before the next call, which succeeds: the failed attempt does not stick, and the
    // reporter takes its directory from this name.
    program_invocation_short_name = name;

    KLCrashReporter& shared = KLCrashReporter::sharedReporter();
    EXPECT_EQ(&shared, &KLCrashReporter::sharedReporter());
    const std::string directory = shared.crashReportDirectory();
    // Compares the end alone, because the front of the path depends on the user's cache directory.
    EXPECT_TRUE(directory.ends_with("/com.kestrinlabs.crashreporter.data/" + std::string(name))) << directory;
}

TEST(CrashReporterEnable, AProcessGetsOneAttemptEvenWhenItFailed) {
    // A base path under a file cannot hold the crash directory, so the first attempt fails.
    const TemporaryDirectory base;
    std::ofstream(base.path() + "/file") << "";
    KLCrashReporter first("app", "1", std::nullopt, config_at(base.path() + "/file"));
    KLCrashError error;
    // This has to be the first enable in the process; after an earlier one the error would be
    // ResourceBusy instead.
    EXPECT_FALSE(first.enableCrashReporter(&error));
    EXPECT_EQ(error.code, KLCrashReporterErrorOperatingSystem);

    // A different object with a usable base path, so its refusal can come only from the attempt
    // already made in this process.
    KLCrashReporter second("app", "1", std::nullopt, config_at(base.path()));
    EXPECT_FALSE(second.enableCrashReporter(&error));
    EXPECT_EQ(error.domain, KLCrashReporterErrorDomain);
    EXPECT_EQ(error.code, KLCrashReporterErrorResourceBusy);
    EXPECT_EQ(error.message, "A KLCrashReporter instance has already been enabled");
}

}  // namespace
}  // namespace klcrash::test
