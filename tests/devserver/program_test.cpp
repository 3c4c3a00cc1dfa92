// The tavlen-devserver program: the one line it prints is what scripts read to find the port, and a
// stop signal ends it cleanly.
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <regex>

#include "tests/devserver/event_stream_reader.h"

extern char** environ;

namespace {

// Every wait on the program is bounded, so one that hangs fails the test instead of blocking it.
constexpr int kWaitLimitMs = 30000;

// True once the process has ended, false when it is still running after the limit. Where the
// kernel cannot watch a process, the caller's blocking wait has to do.
bool endsWithin(pid_t pid, int limitMs) {
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (watch < 0) {
        return true;
    }
    pollfd ended{watch, POLLIN, 0};
    const bool done = poll(&ended, 1, limitMs) == 1;
    close(watch);
    return done;
}

// Killed when a failed check leaves it running.
struct Program {
    pid_t pid = -1;
    std::string firstLine;

    Program() = default;
    Program(const Program&) = delete;
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The exit code after the signal, or -1 when the program did not end by itself in time.
    int stop(int signal) {
        kill(pid, signal);
        const bool ended = endsWithin(pid, kWaitLimitMs);
        if (!ended) {
            kill(pid, SIGKILL);
        }
        int status = 0;
        const pid_t reaped = waitpid(pid, &status, 0);
        pid = -1;
        return ended && reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

void startProgram(Program& program) {
    int output[2];
    EXPECT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const char* arguments[] = {TAVLEN_DEVSERVER_PROGRAM, "--port", "0", "--word-pace-ms", "0", nullptr};
    EXPECT_EQ(posix_spawn(&program.pid, TAVLEN_DEVSERVER_PROGRAM, &actions, nullptr,
                          const_cast<char**>(arguments), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    char c = 0;
    pollfd readable{output[0], POLLIN, 0};
    while (poll(&readable, 1, kWaitLimitMs) == 1 && read(output[0], &c, 1) == 1 && c != '\n') {
        program.firstLine += c;
    }
    close(output[0]);
}

TEST(DevServerProgram, PrintsItsAddressServesAndEndsOnEitherStopSignal) {
    for (const int stopSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(stopSignal));
        Program program;
        startProgram(program);
        std::smatch match;
        ASSERT_TRUE(
            std::regex_match(program.firstLine, match,
                             std::regex(R"(tavlen-devserver listening on http://127\.0\.0\.1:(\d+))")))
            << program.firstLine;

        const auto page = tavlen::devserver::testing::patientClient(std::stoi(match[1])).Get("/privacy");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);

        EXPECT_EQ(program.stop(stopSignal), 0);
    }
}

}  // namespace
