// The persistence child (tests/DideDor/persistence_child.cpp) as a separate process: started with
// a pipe, read line by line, and killed without warning.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace didedor::testing {

// The child's end of a pipe (its stdout, or a descriptor passed as its last argument), and
// reading whole lines from the parent's end; with `takesInput`, lines written to its stdin.
class Child {
public:
    Child(const std::vector<std::string>& arguments, bool pipeToStdout, bool takesInput = false) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        std::vector<std::string> all = {DIDEDOR_PERSISTENCE_CHILD};
        all.insert(all.end(), arguments.begin(), arguments.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (pipeToStdout) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        } else {
            all.push_back(std::to_string(fds[1]));
        }
        int input[2] = {-1, -1};
        if (takesInput) {
            // A child that has gone must fail the test, not end it: its pipe answers EPIPE.
            ::signal(SIGPIPE, SIG_IGN);
            EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        }
        std::vector<char*> argv;
        for (auto& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // posix_spawn does not copy this process's (sanitiser-sized) memory map as fork would.
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        readFd_ = fds[0];
        if (takesInput) {
            ::close(input[0]);
            writeFd_ = input[1];
        }
    }
    ~Child() {
        if (readFd_ >= 0) {
            ::close(readFd_);
        }
        if (writeFd_ >= 0) {
            ::close(writeFd_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The next line, or nothing at the end of the stream.
    std::optional<std::string> readLine() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t count = ::read(readFd_, chunk, sizeof chunk);
            if (count <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<size_t>(count));
        }
    }

    // Writes one line to the child's stdin; false when it is gone.
    bool writeLine(const std::string& text) {
        const std::string line = text + "\n";
        return ::write(writeFd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    void killNow() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::string buffer_;
};

}  // namespace didedor::testing
