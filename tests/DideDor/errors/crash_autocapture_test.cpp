// Crash autocapture end to end: a child program with autocapture on crashes, and the next run in
// the same data folders sends the crash to the service double as one "$exception" and purges
// the report.
//
// This program runs in a mount namespace of its own, so that it can put the crash directory on a
// small file system and make it read-only (as root, as CI runs, or in a user namespace of its
// own); the test that needs that is skipped where neither can be made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "DideDor/transport/api_dates.h"
#include "crashreporter/reporter/crash_reporter.h"
#include "elf_build_id.h"
#include "tests/DideDor/api_test_support.h"
#include "tests/DideDor/errors/crash_autocapture_child.h"
#include "tests/DideDor/private_mounts.h"
#include "tests/DideDor/temp_data_home.h"
#include "tests/crashreporter/support/child_environment.h"

namespace didedor::testing {
namespace {

using nlohmann::json;

// The crash directory can be put on a small file system of its own and made read-only.
const bool kPrivateMounts = enterPrivateMounts();

struct ChildRun {
    int status = 0;
    std::vector<std::string> lines;
};

// Waits for the child's end. A traced child stops at every signal it is sent; each is handed on.
int waitForEnd(pid_t child, bool traced) {
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, 0) != child) {
            ADD_FAILURE() << "waitpid failed";
            return -1;
        }
        if (traced && WIFSTOPPED(status)) {
            ptrace(PTRACE_CONT, child, nullptr, WSTOPSIG(status));
            continue;
        }
        return status;
    }
}

// One line of the child's output, read as it comes; empty at the end.
std::string lineOf(int fd) {
    std::string line;
    char character = 0;
    while (::read(fd, &character, 1) == 1 && character != '\n') {
        line += character;
    }
    return line;
}

// The report grown by an unknown field (number 15, which the reader skips) to the size of the report
// of a crash with many threads.
void growReport(const std::string& path, size_t bytes) {
    std::string field = {static_cast<char>((15 << 3) | 2)};
    for (size_t length = bytes; length != 0; length >>= 7) {
        field += static_cast<char>((length & 0x7F) | (length > 0x7F ? 0x80 : 0));
    }
    field.append(bytes, 'x');
    std::ofstream(path, std::ios::binary | std::ios::app) << field;
}

std::vector<std::string> linesOf(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t count; (count = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(count));
    }
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

struct CrashCase {
    const char* mode;
    int signo;
    const char* type;
    const char* mechanism;
    const char* signalName;  // nullptr: the crash came as an uncaught exception
};

void PrintTo(const CrashCase& crash, std::ostream* out) {
    *out << crash.mode;
}

class CrashAutocaptureTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        server.control().analytics().setRemoteConfig(crash_autocapture::remoteConfig());
        ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    struct StartedChild {
        pid_t pid = 0;
        int output = -1;
        bool traced = false;
    };

    // Starts the child in `mode`, its standard input `input` when given.
    StartedChild startChild(const std::string& mode, std::optional<std::string> ignoredType = std::nullopt,
                            int input = -1) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        std::vector<std::string> arguments = {CRASH_AUTOCAPTURE_CHILD, mode, server.baseUrl()};
        if (ignoredType) {
            arguments.push_back(*ignoredType);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment = klcrash::test::child_environment();
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (input >= 0) {
            posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        }
        StartedChild child{0, fds[0], mode.starts_with("traced")};
        EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        return child;
    }

    ChildRun finishChild(const StartedChild& child) {
        ChildRun run;
        run.status = waitForEnd(child.pid, child.traced);
        run.lines = linesOf(child.output);
        ::close(child.output);
        return run;
    }

    ChildRun runChild(const std::string& mode, std::optional<std::string> ignoredType = std::nullopt) {
        return finishChild(startChild(mode, std::move(ignoredType)));
    }

    static KLCrashReporter childsReporter() {
        return KLCrashReporter(crash_autocapture::kAppIdentifier, "210", "2.1.0",
                               KLCrashReporterConfig(1, 0));
    }

    bool hasPendingReport() const { return childsReporter().hasPendingCrashReport(); }

    // What the crash directory holds besides its folder of queued reports.
    std::set<std::string> crashDirectoryFiles() const {
        std::set<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(childsReporter().crashReportDirectory())) {
            if (entry.path().filename() != "queued_reports") {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    std::vector<json> receivedExceptions() {
        std::vector<json> exceptions;
        for (const json& event : server.control().analytics().batchEvents()) {
            if (event.value("event", "") == "$exception") {
                exceptions.push_back(event);
            }
        }
        return exceptions;
    }

    // Crashes the child in `mode` and answers the session it crashed in.
    std::string crashChild(const CrashCase& crash) {
        const ChildRun crashed = runChild(crash.mode);
        EXPECT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
        EXPECT_EQ(WTERMSIG(crashed.status), crash.signo);
        EXPECT_TRUE(hasPendingReport());
        for (const std::string& line : crashed.lines) {
            if (line.starts_with("session ")) {
                return line.substr(8);
            }
        }
        ADD_FAILURE() << "the child named no session";
        return {};
    }

    TempDataHome home;
};

class CrashKinds : public CrashAutocaptureTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKinds, TheNextRunSendsTheCrashOnceWithItsFramesStepsAndIdentityThenPurgesIt) {
    const CrashCase& crash = GetParam();
    const std::string crashedSession = crashChild(crash);

    const auto nextRunStart = std::chrono::system_clock::now();
    const ChildRun next = runChild("send");
    EXPECT_EQ(next.lines, (std::vector<std::string>{"captured $exception", "uploaded"}));
    EXPECT_FALSE(hasPendingReport());
    const std::vector<json> received = receivedExceptions();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0]["distinct_id"], "u1");
    const std::optional<DideDorDate> crashTime = toISO8601Date(received[0].value("timestamp", ""));
    ASSERT_TRUE(crashTime);
    EXPECT_LT(*crashTime, nextRunStart) << "the event's time is the crash's";
    const json& properties = received[0]["properties"];
    EXPECT_EQ(properties["$exception_level"], "fatal");
    EXPECT_EQ(properties["$session_id"], crashedSession) << "the crashed run's event properties";
    ASSERT_EQ(properties["$exception_steps"].size(), 2U);
    EXPECT_EQ(properties["$exception_steps"][0]["$message"], "opened settings");
    EXPECT_EQ(properties["$exception_steps"][0]["screen"], "settings");
    EXPECT_EQ(properties["$exception_steps"][1]["$message"], "pressed save");

    ASSERT_EQ(properties["$exception_list"].size(), 1U);
    const json& entry = properties["$exception_list"][0];
    EXPECT_EQ(entry["type"], crash.type);
    EXPECT_EQ(entry["mechanism"]["type"], crash.mechanism);
    EXPECT_EQ(entry["mechanism"]["handled"], false);
    if (crash.signalName != nullptr) {
        EXPECT_EQ(entry["mechanism"]["meta"]["signal"]["name"], crash.signalName);
    } else {
        EXPECT_EQ(entry["value"], "the child went wrong");
    }

    const std::string child = CRASH_AUTOCAPTURE_CHILD;
    const std::string childModule = child.substr(child.rfind('/') + 1);
    const json& frames = entry["stacktrace"]["frames"];
    ASSERT_FALSE(frames.empty());
    std::set<std::string> referenced;
    bool childFrameInApp = false;
    for (const json& frame : frames) {
        const std::string module = frame.value("module", "");
        if (frame.contains("image_addr")) {
            referenced.insert(frame["image_addr"].get<std::string>());
        }
        childFrameInApp = childFrameInApp || (module == childModule && frame["in_app"] == true);
        if (module.starts_with("libc.so")) {
            EXPECT_EQ(frame["in_app"], false);
        }
    }
    EXPECT_TRUE(childFrameInApp);
    if (std::string(crash.mode) == "segv") {
        EXPECT_EQ(frames.back()["module"], childModule) << "the crashed frame comes last";
    }
    std::set<std::string> listed;
    std::optional<std::string> childDebugId;
    for (const json& image : properties["$debug_images"]) {
        listed.insert(image["image_addr"].get<std::string>());
        if (image["code_file"] == child) {
            childDebugId = image.value("debug_id", "");
        }
    }
    EXPECT_EQ(listed, referenced);
    EXPECT_EQ(childDebugId, debugIdOfFile(child));
}

INSTANTIATE_TEST_SUITE_P(CrashAutocapture, CrashKinds,
                         ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "signal", "SIGSEGV"},
                                           CrashCase{"abort", SIGABRT, "SIGABRT", "signal", "SIGABRT"},
                                           CrashCase{"uncaught", SIGABRT, "std::runtime_error", "nsexception",
                                                     nullptr}));

TEST_F(CrashAutocaptureTest, ACrashOfAnIgnoredTypeIsPurgedAndNotSent) {
    crashChild({"segv", SIGSEGV, "SIGSEGV", "signal", "SIGSEGV"});
    const ChildRun next = runChild("send", "SIGSEGV");
    EXPECT_EQ(next.lines, std::vector<std::string>{"nothing to send"});
    EXPECT_FALSE(hasPendingReport());
    EXPECT_TRUE(receivedExceptions().empty());
}

// Copies of the application started together on one crash directory: one of them sends the crash,
// whichever finds it first, and none leaves a file behind. The report is grown to the size of the
// report of a crash with many threads, which copies that find it at once take long enough to read
// that they meet there.
TEST_F(CrashAutocaptureTest, CopiesStartedTogetherSendTheCrashOnce) {
    constexpr int kRounds = 5;
    constexpr int kCopies = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        crashChild({"segv", SIGSEGV, "SIGSEGV", "signal", "SIGSEGV"});
        growReport(childsReporter().crashReportPath(), size_t{3} << 19);
        const size_t sentBefore = receivedExceptions().size();

        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        std::vector<StartedChild> copies;
        for (int copy = 0; copy < kCopies; ++copy) {
            copies.push_back(startChild("send-together", std::nullopt, input[0]));
        }
        for (const StartedChild& copy : copies) {
            EXPECT_EQ(lineOf(copy.output), "ready");
        }
        ::close(input[0]);
        ::close(input[1]);
        int captured = 0;
        for (const StartedChild& copy : copies) {
            const std::vector<std::string> lines = finishChild(copy).lines;
            captured += static_cast<int>(std::count(lines.begin(), lines.end(), "captured $exception"));
        }
        EXPECT_EQ(captured, 1);
        EXPECT_EQ(receivedExceptions().size(), sentBefore + 1);
        EXPECT_EQ(crashDirectoryFiles(), std::set<std::string>());
    }
}

// A crash directory the launch cannot change (a read-only file system): its report would be read
// at every launch, so it is not sent while it cannot be removed, and the first launch that can
// remove it sends it once.
TEST_F(CrashAutocaptureTest, ACrashThatCannotBeRemovedIsSentOnceByTheFirstLaunchThatCan) {
    if (!kPrivateMounts) {
        GTEST_SKIP() << "this program could make no mount namespace of its own";
    }
    std::filesystem::create_directories(home.path() / "cache");
    SmallFileSystem fileSystem(home.path() / "cache");
    crashChild({"segv", SIGSEGV, "SIGSEGV", "signal", "SIGSEGV"});

    fileSystem.remount(MS_RDONLY);
    for (int launch = 0; launch < 2; ++launch) {
        EXPECT_EQ(runChild("send").lines, std::vector<std::string>{"nothing to send"}) << launch;
        EXPECT_TRUE(hasPendingReport());
    }
    EXPECT_TRUE(receivedExceptions().empty());

    fileSystem.remount(0);
    EXPECT_EQ(runChild("send").lines, (std::vector<std::string>{"captured $exception", "uploaded"}));
    EXPECT_EQ(receivedExceptions().size(), 1U);
    EXPECT_FALSE(hasPendingReport());
    EXPECT_EQ(runChild("send").lines, std::vector<std::string>{"nothing to send"});
}

TEST_F(CrashAutocaptureTest, UninstallingLeavesTheCrashReporterArmed) {
    crashChild({"uninstalled-segv", SIGSEGV, "SIGSEGV", "signal", "SIGSEGV"});
}

TEST_F(CrashAutocaptureTest, ATracedProcessIsNotArmedAndLeavesNoReport) {
    const ChildRun traced = runChild("traced-segv");
    ASSERT_TRUE(WIFSIGNALED(traced.status)) << "status " << traced.status;
    EXPECT_EQ(WTERMSIG(traced.status), SIGSEGV);
    EXPECT_FALSE(hasPendingReport());
}

}  // namespace
}  // namespace didedor::testing
