// The tavlen-devserver program: the one line it prints is what scripts read to find the port, and a
// stop signal ends it cleanly.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <regex>

#include "tests/devserver/event_stream_reader.h"

extern char** environ;

namespace {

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

    int stop(int signal) {
        kill(pid, signal);
        int status = 0;
        const pid_t ended = waitpid(pid, &status, 0);
        pid = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    while (read(output[0], &c, 1) == 1 && c != '\n') {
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
