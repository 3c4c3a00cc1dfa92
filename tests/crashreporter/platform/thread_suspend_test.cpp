// Stopping threads for a report: a thread that answers only after the suspender gave up on it.

#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/platform/spare_descriptor.h"
#include "crashreporter/platform/thread_signal_outlook.h"
#include "tests/crashreporter/support/full_descriptor_table.h"
#include "tests/crashreporter/support/sanitizer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void send(char byte) const { EXPECT_EQ(write(fds[1], &byte, 1), 1); }
    // The next byte, or 0 when none came within the time.
    char receive(int timeoutMs) const {
        pollfd ready{fds[0], POLLIN, 0};
        char byte = 0;
        if (poll(&ready, 1, timeoutMs) == 1 && read(fds[0], &byte, 1) == 1)
            return byte;
        return 0;
    }
    int fds[2];
};

klcrash_listed_thread* slotOf(klcrash_thread_list* list, pid_t tid) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->threads[i].tid == tid)
            return &list->threads[i];
    }
    return nullptr;
}

TEST(ThreadSuspend, AThreadThatAnswersAfterTheDeadlineNeitherWritesItsSlotNorStaysStopped) {
    ASSERT_TRUE(klcrash_thread_suspension_prepare());
    const Pipe toWorker;
    const Pipe fromWorker;
    pid_t workerTid = 0;
    std::thread worker([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        workerTid = static_cast<pid_t>(syscall(SYS_gettid));
        fromWorker.send('b');
        toWorker.receive(10000);
        // The suspension signal that waited meanwhile is handled here, late.
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        fromWorker.send('u');
        toWorker.receive(10000);
    });
    ASSERT_EQ(fromWorker.receive(10000), 'b');

    klcrash_thread_list* list = klcrash_threads_suspend(0, 20);
    ASSERT_NE(list, nullptr);
    klcrash_listed_thread* slot = slotOf(list, workerTid);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->stopped.load(), klcrash_thread_stop_given_up);

    toWorker.send('g');
    // A late handler that saved registers would sleep until the resume below, and say nothing.
    EXPECT_EQ(fromWorker.receive(10000), 'u') << "the late thread stayed stopped";
    EXPECT_FALSE(slot->has_state);
    EXPECT_EQ(slot->stopped.load(), klcrash_thread_stop_given_up);
    klcrash_threads_resume(list);

    toWorker.send('e');
    worker.join();
}

// A thread's state letter in /proc: R, S, D and so on.
char thread_state(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string pid, command, state;
    stat >> pid >> command >> state;
    return state.empty() ? '?' : state[0];
}

// What a thread that blocks SIGUSR1 does until told to end.
enum class Blocker {
    sleeps,
    runs,
    takes_sigusr1_then_sleeps,  // with sigwaitinfo, as a thread that waits for signals does
};

class BlockingThread {
public:
    explicit BlockingThread(Blocker blocker) {
        thread_ = std::thread([this, blocker] {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGUSR1);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            tid_.store(static_cast<pid_t>(syscall(SYS_gettid)));
            tid_.notify_all();
            if (blocker == Blocker::takes_sigusr1_then_sleeps) {
                sigset_t usr1;
                sigemptyset(&usr1);
                sigaddset(&usr1, SIGUSR1);
                sigwaitinfo(&usr1, nullptr);
                took_.store(true);
                took_.notify_all();
            }
            // Ends with the signals still blocked, so they are never delivered.
            if (blocker == Blocker::runs) {
                while (!end_.load()) {
                }
            } else {
                toThread_.receive(10000);
            }
        });
        tid_.wait(0);
    }
    ~BlockingThread() {
        end_.store(true);
        toThread_.send('e');
        thread_.join();
    }
    pid_t tid() const { return tid_.load(); }
    // Until a sleeper sleeps, having taken SIGUSR1 when it takes it.
    void waitUntilSettled(Blocker blocker) const {
        if (blocker == Blocker::runs)
            return;
        if (blocker == Blocker::takes_sigusr1_then_sleeps)
            took_.wait(false);
        while (thread_state(tid()) != 'S')
            sched_yield();
    }

private:
    Pipe toThread_;
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> took_{false};
    std::atomic<bool> end_{false};
    std::thread thread_;
};

TEST(ThreadSignalOutlook, TellsWhetherAnotherThreadWillHandleASignalSentToIt) {
    struct Case {
        const char* name;
        Blocker blocker;
        bool fullTable;
        klcrash_signal_outlook expected;
    };
    const Case cases[] = {
        // It sleeps with the signal blocked, as GLib's main-context thread does: never.
        {"sleeps, blocked", Blocker::sleeps, false, klcrash_signal_outlook::never_handled},
        // Also when the process has used up its descriptor table.
        {"sleeps, blocked, full table", Blocker::sleeps, true, klcrash_signal_outlook::never_handled},
        // It runs with the signal blocked, as pthread_create's caller does around the clone.
        {"runs, blocked", Blocker::runs, false, klcrash_signal_outlook::handled_when_unblocked},
        // Something else took the signal and the thread sleeps again: no handler will run.
        {"took it, sleeps", Blocker::takes_sigusr1_then_sleeps, false, klcrash_signal_outlook::never_handled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockingThread thread(c.blocker);
        ASSERT_EQ(syscall(SYS_tgkill, getpid(), thread.tid(), SIGUSR1), 0);
        thread.waitUntilSettled(c.blocker);
        // The spare is held first, as the reporter holds it from enable time.
        klcrash_spare_descriptor_reserve();
        std::optional<klcrash::test::FullDescriptorTable> table;
        if (c.fullTable) {
            table.emplace();
            EXPECT_TRUE(table->full());
        }
        const klcrash_signal_outlook outlook = klcrash_thread_signal_outlook(thread.tid(), SIGUSR1);
        table.reset();
        EXPECT_EQ(outlook, c.expected);
    }
}

void ignore_signal(int) {}

// The parent of vfork() sleeps in the kernel, where no signal reaches it, until its child
// executes another program or ends, which may take as long as the child likes.
TEST(ThreadSignalOutlook, AThreadInsideVforkNeverHandlesIt) {
    if (!klcrash::test::kSanitizerKeepsVfork)
        GTEST_SKIP() << "the sanitizer makes vfork() a fork()";
    struct sigaction handled {};
    handled.sa_handler = ignore_signal;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &handled, &before), 0);
    const Pipe toChild;
    std::atomic<pid_t> tid{0};
    std::thread parent([&] {
        tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
        const pid_t child = vfork();
        if (child == 0) {
            char byte = 0;
            syscall(SYS_read, toChild.fds[0], &byte, 1);
            _exit(0);
        }
        waitpid(child, nullptr, 0);
    });
    while (tid.load() == 0 || thread_state(tid.load()) != 'D')
        sched_yield();
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), tid.load(), SIGUSR1), 0);
    EXPECT_EQ(klcrash_thread_signal_outlook(tid.load(), SIGUSR1), klcrash_signal_outlook::never_handled);
    toChild.send('e');
    parent.join();
    sigaction(SIGUSR1, &before, nullptr);
}

TEST(ThreadSignalOutlook, AThreadThatEndedNeverHandlesIt) {
    std::atomic<pid_t> tid{0};
    std::thread([&] { tid.store(static_cast<pid_t>(syscall(SYS_gettid))); }).join();
    EXPECT_EQ(klcrash_thread_signal_outlook(tid.load(), SIGUSR1), klcrash_signal_outlook::never_handled);
}

}  // namespace
