// Runs the crash child once per way of crashing and reads the report each crash left behind.

#include "crashreporter/reporter/crash_reporter.h"
#include "tests/crashreporter/reporter/crash_child.h"
#include "tests/crashreporter/support/child_environment.h"
#include "tests/crashreporter/support/readelf_build_id.h"
#include "tests/crashreporter/support/report_file.h"
#include "tests/crashreporter/support/sanitizer.h"
#include "tests/crashreporter/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace klcrash::test {
namespace {

// One way to crash, and what its report must show. The rows fill it by position or by designated
// initializers, and both depend on the order of the fields, so a new field belongs at the end,
// with a default.
struct CrashCase {
    const char* mode;
    int signo;
    const char* signal_name;
    // Running out of stack may meet a protected page (SEGV_ACCERR) or an unmapped one
    // (SEGV_MAPERR), so those rows accept both codes.
    std::vector<const char*> codes;   // any of these
    std::vector<std::string> frames;  // in this order on the crashed thread
    const char* exception_name = nullptr;
    const char* exception_reason = nullptr;
    const char* crash_info = nullptr;  // contained in the crash-info text
    // Checked as an exact number, so a parked worker missing from the report fails the test as
    // much as one too many.
    long parked = 2;                   // workers parked in crash_child_worker_park, each with frames
    long frameless = 0;                // threads listed without frames (they block every signal)
    // Left empty, it means that the row makes no claim, which is different from 0. The test checks
    // the zero address of the null write and of aborts by itself.
    std::optional<uint64_t> address = std::nullopt;  // of the fault, when the crash names one
};

// GoogleTest finds this by argument-dependent lookup and prints the mode for a failing case;
// without it, the struct would be printed as raw bytes.
void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.mode;
}

// The outer frames of a crash on the main thread, innermost first, as the report lists them.
const std::vector<std::string> kDescent = {"crash_child_descend", "crash_child_enter", "main"};

// Puts the crash's own frames before the shared ones: {"crash_child_divide"} becomes
// crash_child_divide, crash_child_descend, crash_child_enter, main. The argument is a copy, so it
// can be extended in place.
std::vector<std::string> with_descent(std::vector<std::string> frames) {
    frames.insert(frames.end(), kDescent.begin(), kDescent.end());
    return frames;
}

// Each row runs once on either road, so an expectation here must hold for both; what differs
// between the roads is decided in the test body. Rows for recursion expect its frame three times
// and say nothing of the depth or of the outer frames. Rows that crash on another thread leave out
// the descent, which belongs to the main thread.
std::vector<CrashCase> crash_cases() {
    return {
        {"null", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR"}, with_descent({"crash_child_null_dereference"})},
        {"null-function-pointer",
         SIGSEGV,
         "SIGSEGV",
         {"SEGV_MAPERR"},
         with_descent({"crash_child_call_null_function"})},
        {"abort-in-worker", SIGABRT, "SIGABRT", {"SI_TKILL"}, {"abort", "crash_child_abort_in_worker"}},
        {"stack-overflow",
         SIGSEGV,
         "SIGSEGV",
         {"SEGV_MAPERR", "SEGV_ACCERR"},
         {"crash_child_recurse", "crash_child_recurse", "crash_child_recurse"}},
        {"uncaught-exception",
         SIGABRT,
         "SIGABRT",
         {"SI_TKILL"},
         with_descent({"crash_child_throw"}),
         "std::runtime_error",
         "the child went wrong"},
        {"divide-by-zero", SIGFPE, "SIGFPE", {"FPE_INTDIV"}, with_descent({"crash_child_divide"})},
        {"trap", SIGILL, "SIGILL", {"ILL_ILLOPN"}, with_descent({"crash_child_trap"})},
        {"truncated-map", SIGBUS, "SIGBUS", {"BUS_ADRERR"}, with_descent({"crash_child_read_truncated_map"})},
        {"failed-assert",
         SIGABRT,
         "SIGABRT",
         {"SI_TKILL"},
         with_descent({"abort", "crash_child_failed_assert"}),
         nullptr,
         nullptr,
         "Assertion `answer == 42' failed"},
        {.mode = "signal-blocking-thread",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"}),
         .frameless = 1},
        {.mode = "many-threads",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"}),
         .parked = 200},
        {.mode = "exit-time",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR", "SEGV_ACCERR"},
         .frames = {"crash_child_recurse", "crash_child_recurse", "crash_child_recurse"}},
        {.mode = "descriptors-full",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"})},
        {.mode = "fault-in-post-crash",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"})},
        {.mode = "worker-crash-main-runs",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = {"crash_child_null_dereference"}},
        {.mode = "raw-clone-overflow",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR", "SEGV_ACCERR"},
         .frames = {"crash_child_recurse", "crash_child_recurse", "crash_child_recurse"}},
        {.mode = "passed-on-by-earlier-handler",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"})},
        {.mode = "live-report-running",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"})},
        {.mode = "descriptors-taken-by-dup-threads",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"})},
        {.mode = "fault-ignored-before",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"})},
        {.mode = "passed-on-by-one-shot-handler",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"})},
        {.mode = "report-folder-removed",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference"})},
        {.mode = "terminate-handler-before",
         .signo = SIGABRT,
         .signal_name = "SIGABRT",
         .codes = {"SI_TKILL"},
         .frames = with_descent({"crash_child_throw"}),
         .exception_name = "std::runtime_error",
         .exception_reason = "the child went wrong"},
        {.mode = "abort-with-earlier-handler",
         .signo = SIGABRT,
         .signal_name = "SIGABRT",
         .codes = {"SI_TKILL"},
         .frames = with_descent({"abort", "crash_child_abort"})},
        // The fault inside the earlier handler is the crash; beneath it, the one it was given.
        {.mode = "fault-inside-earlier-handler",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_null_dereference", "crash_child_earlier_handler_that_faults",
                                 "crash_child_null_dereference"})},
        {.mode = "earlier-handler-overflows",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR", "SEGV_ACCERR"},
         .frames = {"crash_child_recurse", "crash_child_recurse", "crash_child_recurse"}},
        // The signal raised again stands for the fault: the report keeps the fault's code and address.
        {.mode = "re-raised-by-earlier-handler",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_low_address_write"}),
         .address = 16},
        {.mode = "re-raised-by-earlier-nodefer-handler",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = with_descent({"crash_child_low_address_write"}),
         .address = 16},
        // The thread-group leader stays as a zombie, listed without frames.
        {.mode = "main-thread-exited",
         .signo = SIGSEGV,
         .signal_name = "SIGSEGV",
         .codes = {"SEGV_MAPERR"},
         .frames = {"crash_child_null_dereference", "crash_child_crash_once_main_exited"},
         .frameless = 1},
    };
}

// The road a crash takes to the reporter. The values are the configuration's own, since runChild
// hands the number to the child as text.
enum HandlerType : uint64_t {
    kSignals = KLCrashReporterConfig::SignalHandlerTypeBSD,
    kExceptionServer = KLCrashReporterConfig::SignalHandlerTypeMach
};

// A test name: the mode with "_" for "-", then the road.
std::string case_name(const char* mode, HandlerType type) {
    // Parameterized test names may hold only letters, digits and underscores, so the dashes have
    // to go: "divide-by-zero" with kSignals becomes "divide_by_zero_signals".
    std::string name = mode;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + (type == kSignals ? "_signals" : "_exception_server");
}

// Gives each test a directory of its own, runs the child on it, and reads what the child left
// there through a reporter set up on the same directory. Several runs within one test share that
// directory, which is how a test checks what a later run does to an earlier report.
class CrashChild : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no child is started without a
    // directory to write to.
    void SetUp() override { ASSERT_FALSE(base_.empty()); }

    // Runs the child and returns how it ended.
    int runChild(const char* mode, HandlerType type) {
        const std::string type_text = std::to_string(type);
        // The child gets the mode, the directory and the road, in this order. type_text is a named
        // variable because argv only points into it.
        const char* argv[] = {CRASH_CHILD_PATH, mode, base_.c_str(), type_text.c_str(), nullptr};
        // Owns the strings that envp points into, so it must outlive the spawn and must not grow
        // once the pointers are taken.
        std::vector<std::string> environment = child_environment();
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        // The environment, like argv, ends with a null pointer; posix_spawn would read past the
        // vector without it.
        envp.push_back(nullptr);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has one to return.
        EXPECT_EQ(
            posix_spawn(&child_, CRASH_CHILD_PATH, nullptr, nullptr, const_cast<char**>(argv), envp.data()),
            0);
        int status = 0;
        // Waits without a time limit, so a child that hangs hangs the test. The status is the raw
        // one: callers take it apart with WIFSIGNALED or WIFEXITED first.
        EXPECT_EQ(waitpid(child_, &status, 0), child_);
        return status;
    }

    // Returns null after recording a failure when the report cannot be loaded or parsed, so
    // callers must assert on the result before they use it.
    std::unique_ptr<KLCrashReport> pendingReport() const {
        KLCrashError error;
        const auto data = reporter().loadPendingCrashReportData(&error);
        EXPECT_TRUE(data.has_value()) << error.message;
        auto report = data ? KLCrashReport::fromData(*data, &error) : nullptr;
        EXPECT_NE(report, nullptr) << error.message;
        return report;
    }

    // Makes a new reporter on each call, with the child's identifier and directory so that it
    // looks where the child wrote. The tests only look for, read and purge reports through it;
    // they do not enable it in their own process.
    KLCrashReporter reporter() const {
        return KLCrashReporter(kCrashChildIdentifier, "3.1", std::nullopt,
                               KLCrashReporterConfig(0, 1, true, base_));
    }

    const TemporaryDirectory directory_;
    // Refers into directory_, so it has to be declared after it: members are initialized in the
    // order of their declaration.
    const std::string& base_ = directory_.path();
    // Process id of the latest run. A second runChild overwrites it, so compare it with a report
    // before running again.
    pid_t child_ = 0;
};

// Reports carry the application's event context: only the user may read them.
mode_t permissions(const std::string& path) {
    // Zeroed, so that a failed stat yields 0, which matches neither of the modes the test expects.
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits, so that files and directories compare with plain modes such as
    // 0600 and 0700.
    return info.st_mode & 0777;
}

// Takes a plain function pointer, so only lambdas without captures can be passed.
size_t count_threads(const KLCrashReport& report, bool (*match)(const std::vector<std::string>& names)) {
    return static_cast<size_t>(
        std::count_if(report.threads().begin(), report.threads().end(),
                      [match](const KLCrashReportThreadInfo& thread) { return match(frame_names(thread)); }));
}

// Compares whole names, so the mangled form of a C++ function must be given as such.
bool has_frame(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class CrashMatrix : public CrashChild,
                    public ::testing::WithParamInterface<std::tuple<CrashCase, HandlerType>> {};

// Checks first how the process ended, then the report from its file modes down to its single
// fields, and last that the report can be purged. Fatal assertions guard whatever later lines
// dereference; the rest are EXPECTs, so that one run shows every field that is off.
TEST_P(CrashMatrix, EachCrashEndsWithItsSignalAndLeavesAReport) {
    const auto& [c, type] = GetParam();
    // Skipped before the child starts, since the sanitizer would end this run for reasons of its
    // own.
    if (std::string(c.mode) == "raw-clone-overflow" && !kSanitizerRunsRawCloneThreads)
        GTEST_SKIP() << "the sanitizer cannot run a thread made with clone() directly";
    const int status = runChild(c.mode, type);
    // The reporter must not swallow the crash: a parent has to see the same signal as without it.
    // WTERMSIG means something only once this holds.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signo);

    const KLCrashReporter reporter = this->reporter();
    ASSERT_TRUE(reporter.hasPendingCrashReport());
    KLCrashError error;
    const auto report = pendingReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(permissions(reporter.crashReportPath()), 0600u);
    EXPECT_EQ(permissions(reporter.crashReportDirectory()), 0700u);
    // Crash-time facts stay intact however late the crash comes.
    ASSERT_TRUE(report->processInfo().has_value());
    EXPECT_EQ(report->processInfo()->processPath(), CRASH_CHILD_PATH);
    // Ties the report to this very run, by the id posix_spawn gave.
    EXPECT_EQ(report->processInfo()->processID(), static_cast<uint64_t>(child_));

    const auto& threads = report->threads();
    ASSERT_FALSE(threads.empty());
    // The crashed thread is expected first, at index 0, and the loop further down checks that no
    // other thread claims to have crashed.
    EXPECT_TRUE(threads[0].crashed());
    EXPECT_FALSE(threads[0].registers().empty());
    EXPECT_TRUE(names_in_order(frame_names(threads[0]), c.frames))
        << ::testing::PrintToString(frame_names(threads[0]));
    // The counts are exact, so they are compared only where no sanitizer stands between the
    // signals and the reporter.
    if (!kSanitizerRelaysSignals) {
        EXPECT_EQ(count_threads(
                      *report, [](const auto& names) { return has_frame(names, "crash_child_worker_park"); }),
                  c.parked);
        // Guards against stacks lost in silence: a thread without frames is allowed only where the
        // row says so.
        EXPECT_EQ(count_threads(*report, [](const auto& names) { return names.empty(); }), c.frameless);
    }
    for (size_t i = 1; i < threads.size(); ++i)
        EXPECT_FALSE(threads[i].crashed());
    // The exception server thread is listed like any other, also when it wrote the report.
    const auto server_threads =
        std::count_if(threads.begin(), threads.end(), [](const KLCrashReportThreadInfo& thread) {
            // The name is the mangled KLCrashExceptionServer::serve(), which marks the server's
            // thread.
            const auto names = frame_names(thread);
            return std::find(names.begin(), names.end(), "_ZN22KLCrashExceptionServer5serveEv") !=
                   names.end();
        });

    EXPECT_EQ(report->signalInfo().name(), c.signal_name);
    // Faults that came as exceptions carry them, and the signal code the fault had.
    const bool as_exception = type == kExceptionServer && c.signo != SIGABRT;
    // On the exception server's road a SIGFPE row must carry the exception, while a SIGABRT row
    // must not; on the signal road no row does.
    EXPECT_EQ(report->machExceptionInfo().has_value(), as_exception);
    if (!kSanitizerRelaysSignals) {
        // Here aborts count too: the server's thread runs and is listed even when the crash did
        // not come through it.
        EXPECT_EQ(server_threads, type == kExceptionServer ? 1 : 0);
    }
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), report->signalInfo().code()), c.codes.end())
        << report->signalInfo().code();
    // Aborts are sent (tkill), so they have no address, however the sender's ids look.
    if (std::string(c.mode) == "null" || c.signo == SIGABRT) {
        // In siginfo_t the sender's process and user ids share storage with the fault address, so
        // a nonzero value for an abort would be those ids read as an address.
        EXPECT_EQ(report->signalInfo().address(), 0u);
    }
    if (c.signo == SIGBUS) {
        // The mapping's address is chosen at run time, so the test can ask only that there is one.
        EXPECT_NE(report->signalInfo().address(), 0u);
    }
    if (c.address.has_value()) {
        EXPECT_EQ(report->signalInfo().address(), *c.address);
    }

    const auto child_image =
        std::find_if(report->images().begin(), report->images().end(),
                     [](const auto& image) { return image.imageName() == CRASH_CHILD_PATH; });
    // Fatal, because the next check dereferences the iterator.
    ASSERT_NE(child_image, report->images().end());
    // Compares with the build id read from the program's own file, so the expected value does not
    // come from the reporter.
    EXPECT_EQ(child_image->imageUUID().value_or(""), readelf_build_id(CRASH_CHILD_PATH));

    if (c.exception_name != nullptr) {
        ASSERT_TRUE(report->exceptionInfo().has_value());
        EXPECT_EQ(report->exceptionInfo()->exceptionName(), c.exception_name);
        EXPECT_EQ(report->exceptionInfo()->exceptionReason(), c.exception_reason);
    } else {
        // Holds for plain aborts as well: ending with SIGABRT alone must not make a report claim
        // an exception.
        EXPECT_FALSE(report->exceptionInfo().has_value());
    }
    if (c.crash_info != nullptr) {
        // Looks for a part of the text only, since an assert message also names the program, the
        // source file and the line.
        EXPECT_NE(report->signalInfo().crashInfoMessage().value_or("").find(c.crash_info), std::string::npos)
            << report->signalInfo().crashInfoMessage().value_or("(none)");
    }
    // The data is 6 bytes, a zero byte and 4 more, 11 in all. Code that treated it as a C string
    // would keep only the first 6, and this comparison would fail.
    EXPECT_EQ(report->customData(),
              std::vector<uint8_t>(kCrashChildCustomData.begin(), kCrashChildCustomData.end()));

    // The post-crash callback ran, with the signal the report names.
    std::ifstream post_crash(base_ + "/post_crash");
    std::string post_crash_signal;
    post_crash >> post_crash_signal;
    // An absent or empty file counts as 0, which no row expects, so the check fails cleanly
    // instead of std::stoi throwing on an empty string.
    EXPECT_EQ(std::stoi(post_crash_signal.empty() ? "0" : post_crash_signal), c.signo);

    // A terminate handler installed before ours still runs after the exception is recorded.
    EXPECT_EQ(std::filesystem::exists(base_ + "/terminate"),
              std::string(c.mode) == "terminate-handler-before");

    // Comes last, as it removes the report the checks above were made on.
    EXPECT_TRUE(reporter.purgePendingCrashReport(&error)) << error.message;
    EXPECT_FALSE(reporter.hasPendingCrashReport());
}

// Combine pairs every row with both roads, so a row added to crash_cases() needs no change here.
INSTANTIATE_TEST_SUITE_P(WaysToCrash, CrashMatrix,
                         ::testing::Combine(::testing::ValuesIn(crash_cases()),
                                            ::testing::Values(kSignals, kExceptionServer)),
                         [](const auto& info) {
                             return case_name(std::get<0>(info.param).mode, std::get<1>(info.param));
                         });

// Runs on the exception server's road only, as the mode needs an earlier exception server. The
// child must reach its normal end with status 0, and no report may be pending.
TEST_F(CrashChild, AnEarlierExceptionServerThatFixesTheFaultLetsTheProcessGoOnWithoutAReport) {
    const int status = runChild("fixed-by-previous", kExceptionServer);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(reporter().hasPendingCrashReport());
}

// Gives an empty vector for a file that cannot be opened. Two missing files would therefore
// compare equal, so callers check the size of the first one before relying on a comparison.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class RepairedFault : public CrashChild,
                      public ::testing::WithParamInterface<std::tuple<const char*, HandlerType>> {};

// A fault an earlier handler repairs is no crash: the process goes on with every thread, also
// when the handler needs another thread to repair it; the report an earlier crash left pending
// stays as it was, and the post-crash callback does not run.
TEST_P(RepairedFault, LeavesThePendingReportAndEveryThreadAsTheyWere) {
    const auto& [mode, type] = GetParam();
    // A real crash first, in the same directory: it leaves the pending report and the post-crash
    // file that the second run must not touch or make again.
    ASSERT_TRUE(WIFSIGNALED(runChild("null", type)));
    const std::string pending = reporter().crashReportPath();
    const std::vector<uint8_t> earlier_report = file_bytes(pending);
    // Without this, a report missing both before and after would pass as unchanged.
    ASSERT_FALSE(earlier_report.empty());
    // The removal has to succeed, which proves that the callback did write the file in the first
    // run; only then does its absence after the second run say anything.
    ASSERT_EQ(std::remove((base_ + "/post_crash").c_str()), 0);

    const int status = runChild(mode, type);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Compared byte by byte, so a report written anew fails even when it describes the same kind
    // of crash.
    EXPECT_EQ(file_bytes(pending), earlier_report);
    EXPECT_FALSE(std::filesystem::exists(base_ + "/post_crash"));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RepairedFault,
    ::testing::Combine(::testing::Values("repaired-by-earlier-handler", "repaired-under-lock",
                                         "probed-by-earlier-handler", "repaired-by-handler-needing-stack",
                                         "repaired-beneath-a-later-handler",
                                         "repaired-while-a-later-handler-goes-in"),
                       ::testing::Values(kSignals, kExceptionServer)),
    [](const auto& info) { return case_name(std::get<0>(info.param), std::get<1>(info.param)); });

class CrashChildOnEitherRoad : public CrashChild, public ::testing::WithParamInterface<HandlerType> {};

// Also under a file-size limit whose signal (SIGXFSZ) ends the process by default: the crash
// still ends it with its own signal.
TEST_P(CrashChildOnEitherRoad, AReportTheDiskHasNoRoomForLeavesTheEarlierOneAsItWas) {
    ASSERT_TRUE(WIFSIGNALED(runChild("null", GetParam())));
    const std::string pending = reporter().crashReportPath();
    const std::vector<uint8_t> earlier_report = file_bytes(pending);
    // Makes sure that there is a report of real size to lose before the runs that cannot write
    // theirs.
    ASSERT_GT(earlier_report.size(), 1024u);

    // Both runs use the directory of the first crash, so the earlier report has to survive one
    // after the other.
    for (const char* mode : {"disk-full", "file-size-limit"}) {
        const int status = runChild(mode, GetParam());
        ASSERT_TRUE(WIFSIGNALED(status)) << mode << " exit status " << status;
        // SIGXFSZ here would mean that the failed write, and not the crash, had ended the child.
        EXPECT_EQ(WTERMSIG(status), SIGSEGV) << mode;
        EXPECT_EQ(file_bytes(pending), earlier_report) << mode;
    }
}

// An abort is reported as it comes, since abort() ends the process once the handlers return;
// one that was raised and is ignored lets the process go on, every thread with it.
TEST_P(CrashChildOnEitherRoad, AnAbortIgnoredBeforeTheReporterLetsEveryThreadRunOn) {
    // A normal exit is the whole check: the child reports through its status whether it could run
    // on.
    const int status = runChild("abort-ignored-before", GetParam());
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A program that closes descriptors it does not own may open files of its own at the numbers
// the reporter held (its report file's, its exception server's): the crash leaves those files as
// they were, and its report beside them.
TEST_P(CrashChildOnEitherRoad, AProgramsFilesAtTheReportersFormerDescriptorsAreLeftAsTheyWere) {
    // Only the exception server's road is skipped; on the signal road the test runs under each
    // sanitizer.
    if (GetParam() == kExceptionServer && !kSanitizerLetsAThreadsDescriptorBeTaken)
        GTEST_SKIP()
            << "the sanitizer ends the child for the exception server's descriptor the program takes";
    const int status = runChild("descriptors-closed-and-reused", GetParam());
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    for (int n = 1; n <= 8; ++n) {
        // For n = 3 the file document-3.txt must hold "words of 3" and a newline, 11 bytes.
        const std::string words = "words of " + std::to_string(n) + "\n";
        const std::vector<uint8_t> document = file_bytes(base_ + "/document-" + std::to_string(n) + ".txt");
        // Checks the size first, so a missing file or one with report bytes added stops the test
        // here without printing its contents.
        ASSERT_EQ(document.size(), words.size()) << "document " << n;
        EXPECT_EQ(std::string(document.begin(), document.end()), words);
    }
    // Files left alone are only half of it: the crash must still have produced a complete report
    // of its own.
    const auto report = pendingReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->signalInfo().name(), "SIGSEGV");
    ASSERT_FALSE(report->threads().empty());
    EXPECT_TRUE(
        names_in_order(frame_names(report->threads()[0]), with_descent({"crash_child_null_dereference"})))
        << ::testing::PrintToString(frame_names(report->threads()[0]));
}

// The reporter keeps real-time signals of its own; a program's handlers for them stay its own.
TEST_P(CrashChildOnEitherRoad, TheProgramsHandlersOfRealTimeSignalsStillTakeThem) {
    // The child judges its own handlers and says so by its exit status; 0 means that they took
    // their signals.
    const int status = runChild("real-time-signals-in-use", GetParam());
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, CrashChildOnEitherRoad, ::testing::Values(kSignals, kExceptionServer),
                         [](const auto& info) {
                             // The road is the only parameter, so it alone makes the name.
                             return info.param == kSignals ? "signals" : "exception_server";
                         });

// Three processes take part: this test, the child it runs, and the one that child forks. The
// forked one crashes and writes the report, and the child in the middle exits normally.
TEST_F(CrashChild, AForkedChildsReportNamesTheChildAndItsFrames) {
    const int status = runChild("forked-child", kSignals);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // The child hands on the signal that ended its fork as its exit status, so a plain number is
    // compared here and not WTERMSIG.
    EXPECT_EQ(WEXITSTATUS(status), SIGSEGV);
    const auto report = pendingReport();
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(report->processInfo().has_value());
    const KLCrashReportProcessInfo& process = *report->processInfo();
    // The test never learns the forked process's id. It can tell only that it is not the child's,
    // while the parent id must be the child's.
    EXPECT_NE(process.processID(), static_cast<uint64_t>(child_));
    EXPECT_EQ(process.parentProcessID(), static_cast<uint64_t>(child_));
    // The kernel keeps fifteen bytes of a command name.
    const std::string command =
        std::string(CRASH_CHILD_PATH).substr(std::string(CRASH_CHILD_PATH).rfind('/') + 1, 15);
    // A program file called crash_child_program would be listed as crash_child_pro. Both names are
    // the same because fork() copies the command name.
    EXPECT_EQ(process.processName(), command);
    EXPECT_EQ(process.parentProcessName(), command);
    ASSERT_FALSE(report->threads().empty());
    // The path to the crash leads through the forking function, so the usual descent does not
    // apply; its name appears mangled, as the report gives it.
    EXPECT_TRUE(names_in_order(frame_names(report->threads()[0]),
                               {"crash_child_null_dereference", "_Z26crash_child_fork_and_crashv", "main"}))
        << ::testing::PrintToString(frame_names(report->threads()[0]));
}

// fork() copies only the calling thread, so the forked process has no server thread of its own.
// Its crash must still end it with SIGSEGV, and the server left in the parent must not write a
// report for it.
TEST_F(CrashChild, AForkedChildsCrashNeverReachesTheParentsServer) {
    const int status = runChild("forked-child", kExceptionServer);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), SIGSEGV);
    EXPECT_FALSE(reporter().hasPendingCrashReport());
}

}  // namespace
}  // namespace klcrash::test
